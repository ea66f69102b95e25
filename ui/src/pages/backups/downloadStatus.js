// The download status banner's state: the page's own start, each progress
// record of the backend, and the page's own final status from the reply.
import { errorText } from '../../shared/format.js';

export const ACTIVE_PHASES = new Set(['preparing', 'downloading']);

export function startStatus(backupId, label) {
  return {
    backupId,
    label,
    phase: 'preparing',
    percent: 0,
    path: null,
    httpStatus: null,
    message: '준비 중…',
  };
}

export function progressStatus(status, record) {
  const r = record ?? {};
  return {
    backupId: status.backupId,
    label: status.label,
    phase: r.phase,
    percent: r.percent,
    path: r.path,
    httpStatus: r.httpStatus,
    message: r.message,
  };
}

export function doneStatus(status, result) {
  const path = result?.path ?? null;
  return {
    ...status,
    phase: 'done',
    percent: 100,
    path,
    httpStatus: status.httpStatus,
    message: `완료 · ${path ?? ''}`,
  };
}

export function failedStatus(status, text) {
  return { ...status, phase: 'error', message: text };
}

export const isActive = (status) => Boolean(status) && ACTIVE_PHASES.has(status.phase);

const PHASE_WORDS = { preparing: '준비 중', downloading: '다운로드 중', done: '완료' };

// What the banner shows for a status.
export function bannerOf(status) {
  const hasPercent = typeof status.percent === 'number' && Number.isFinite(status.percent);
  const percent = hasPercent ? Math.min(100, Math.max(0, status.percent)) : null;
  return {
    tone: status.phase === 'error' ? 'bad' : status.phase === 'done' ? 'ok' : 'info',
    word: PHASE_WORDS[status.phase] ?? '실패',
    percent: hasPercent && ACTIVE_PHASES.has(status.phase) ? percent : null,
    httpStatus: status.phase === 'error' && status.httpStatus ? status.httpStatus : null,
    message: status.message ? String(status.message) : '',
    bar: hasPercent && status.phase === 'downloading' ? percent : null,
    closable: status.phase === 'done' || status.phase === 'error',
  };
}

// Runs one download, handing each new status to `update` as a function of
// the one before. Progress records that arrive after the command answered
// are dropped, so the download always ends with the page's own status.
export async function runDownload(api, profileId, backupId, label, update) {
  let answered = false;
  update(() => startStatus(backupId, label));
  try {
    const result = await api.downloadBackup(profileId, backupId, (record) => {
      if (!answered) update((status) => progressStatus(status, record));
    });
    answered = true;
    update((status) => doneStatus(status, result));
    return { ok: true, result };
  } catch (e) {
    answered = true;
    const text = errorText(e);
    update((status) => failedStatus(status, text));
    return { ok: false, error: text };
  }
}
