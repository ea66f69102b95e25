// The whitelist tab: addresses exempt from blocking, the emergency addition
// of this computer's address, additions and removals.
import { useCallback, useState } from 'preact/hooks';
import { api } from '../../api.js';
import {
  asker,
  changer,
  DataTable,
  Field,
  formatExpiry,
  formatTime,
  RefreshButton,
  SectionHead,
  useConfirm,
  useServerRead,
  useToast,
} from '../../shared/index.js';
import {
  confirmations,
  DEFAULT_NOTE,
  whitelistAddArgs,
  whitelistFromNew,
  whitelistFromOld,
} from './rules.js';

const COLUMNS = ['IP', '메모', '등록', '만료', ''];

export function WhitelistPanel({ profile, selfIp }) {
  const onToast = useToast();
  const [ipField, setIpField] = useState('');
  const [memo, setMemo] = useState(DEFAULT_NOTE);
  const [busy, setBusy] = useState(false);
  const call = useCallback(
    (op, args, domain = 'whitelist') => api.rpcCall(profile.id, domain, op, args),
    [profile.id],
  );
  const ask = asker(useConfirm());
  const change = changer(onToast);

  // The newer operation first; a server without it (an error or a reply
  // that is no list) is asked the older one, silently.
  const read = useServerRead(async () => {
    let list = null;
    try {
      list = whitelistFromNew(await call('whitelist', {}, 'network'));
    } catch {
      list = null;
    }
    return list ?? whitelistFromOld(await call('list', {}));
  }, []);
  const entries = read.data;
  const load = read.reload;

  const add = (given) => {
    const address = (given ?? ipField).trim();
    const note = memo;
    ask(confirmations.whitelistAdd(address, profile.label), async () => {
      setBusy(true);
      try {
        await change(
          () => call('add', whitelistAddArgs(note, address)),
          '추가했습니다',
          async () => {
            setIpField('');
            await load();
          },
        );
      } finally {
        setBusy(false);
      }
    });
  };

  const remove = (ip) =>
    ask(confirmations.whitelistRemove(ip), () =>
      change(() => call('remove', { ip }), '삭제했습니다', load),
    );

  const mine = selfIp !== undefined && selfIp !== null && selfIp !== '' ? String(selfIp) : null;

  const row = (w, i) => (
    <tr key={`${i}:${w.ip}`}>
      <td class="font-mono">{w.ip}</td>
      <td>{w.note === '' ? '-' : w.note}</td>
      <td class="text-muted nowrap">{formatTime(w.created_at)}</td>
      <td>
        <span class="badge muted">{formatExpiry(w.expires_at)}</span>
      </td>
      <td class="row-actions r">
        <button type="button" class="btn btn-danger btn-sm" onClick={() => remove(w.ip)}>
          삭제
        </button>
      </td>
    </tr>
  );

  return (
    <>
      <div class="toolbar">
        <RefreshButton onClick={load} disabled={read.loading} />
        <button
          type="button"
          class="btn btn-primary"
          disabled={busy}
          onClick={() => add(mine ?? undefined)}
        >
          {mine ? `내 IP 긴급 추가 (${mine})` : '내 IP 긴급 추가'}
        </button>
      </div>
      <div class="panel">
        <SectionHead
          title="화이트리스트 IP"
          count={String(entries.length)}
          failed={read.failure !== null}
        />
        <p class="panel-note sec-lead-note">
          자동차단·WAF 제외 · 방화벽 전 포트 허용 · 로그인 자동등록은 만료, 수동 추가는 영구
        </p>
        <form
          class="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (!busy) add();
          }}
        >
          <Field
            class="form-input font-mono"
            placeholder="IP 주소"
            label="추가할 IP 주소"
            value={ipField}
            onValue={setIpField}
          />
          <Field placeholder="메모" label="화이트리스트 메모" value={memo} onValue={setMemo} />
          <button type="submit" class="btn btn-primary" disabled={busy}>
            추가
          </button>
        </form>
        <DataTable
          columns={COLUMNS}
          rows={entries}
          loading={read.loading}
          error={read.failure}
          empty="화이트리스트가 비어 있습니다."
          row={row}
        />
      </div>
    </>
  );
}
