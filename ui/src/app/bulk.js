// The bulk whitelist addition: its fixed note and the toast of its reply.

export const BULK_NOTE = '데스크탑 긴급 복구';

// Reply {results: [WhitelistAddResult]} -> {message, kind} of the toast.
export function bulkSummary(reply) {
  const results = Array.isArray(reply?.results) ? reply.results : [];
  const failed = results.filter((r) => r?.ok !== true);
  if (failed.length === 0) {
    return { message: `${results.length}대 화이트리스트 추가 완료`, kind: 'ok' };
  }
  const details = failed
    .map((r) => `${r?.label ?? r?.profileId ?? ''}: ${r?.error ?? ''}`)
    .join(' / ');
  return {
    message: `성공 ${results.length - failed.length} · 실패 ${failed.length}: ${details}`,
    kind: 'bad',
  };
}
