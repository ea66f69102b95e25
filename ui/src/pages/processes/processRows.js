// The processes page's signals, search filter, rows and texts.
import { asText, clip, isRecord } from '../../shared/values.js';

export const KILL_SIGNALS = Object.freeze([
  { value: 15, label: 'SIGTERM (정상 종료 요청)' },
  { value: 1, label: 'SIGHUP (설정 재적용)' },
  { value: 9, label: 'SIGKILL (강제 종료)' },
]);
export const DEFAULT_SIGNAL = 15;
export const PROCESS_ROWS_SHOWN = 300;
const COMMAND_CHARS = 80;
// After a signal was sent the list is read again once the process had time to react.
export const RELOAD_AFTER_KILL_MS = 600;

export function signalLabel(signal) {
  return KILL_SIGNALS.find((s) => s.value === signal)?.label ?? `시그널 ${signal}`;
}

export function processLists(reply) {
  const lists = isRecord(reply) ? reply : {};
  return {
    processes: Array.isArray(lists.processes) ? lists.processes.filter(isRecord) : [],
    listeners: Array.isArray(lists.listeners) ? lists.listeners.filter(isRecord) : [],
  };
}

// Processes whose name, user, command or pid contain the query (any case).
export function filterProcesses(processes, query) {
  const q = query.trim().toLowerCase();
  if (q === '') return processes;
  return processes.filter(
    (p) =>
      asText(p.name).toLowerCase().includes(q) ||
      asText(p.user).toLowerCase().includes(q) ||
      asText(p.command).toLowerCase().includes(q) ||
      asText(p.pid).includes(q),
  );
}

// Pids 0 and 1 (and anything that is not a pid) are never signalled.
export function canSignal(pid) {
  return typeof pid === 'number' ? pid > 1 : Number(pid) > 1;
}

export function commandText(command) {
  return clip(asText(command), COMMAND_CHARS);
}

export function killBody(proc, signal) {
  const base = `${asText(proc.name)} (PID ${asText(proc.pid)}) 에 ${signalLabel(signal)} 를 보냅니다.`;
  return signal === 9
    ? `${base} SIGKILL 은 정리 절차 없이 즉시 중단시켜 데이터가 손실될 수 있습니다.`
    : base;
}

export function emptyProcessText(query) {
  const q = query.trim();
  return q === '' ? '프로세스가 없습니다.' : `'${q}' 검색 결과가 없습니다.`;
}

export function tooManyText(matches) {
  return `검색 결과 ${matches}건 중 상위 ${PROCESS_ROWS_SHOWN}건만 표시합니다. 검색어로 범위를 좁히세요.`;
}
