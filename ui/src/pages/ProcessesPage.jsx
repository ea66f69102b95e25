// The processes and listening sockets of the active server; a process can
// be sent a signal after the confirmation dialog.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api.js';
import {
  asker,
  asText,
  changer,
  DataTable,
  formatBytes,
  InfoPage,
  SectionHead,
  TEXTS,
  useConfirm,
  useServerRead,
  useToast,
} from '../shared/index.js';
import {
  canSignal,
  commandText,
  DEFAULT_SIGNAL,
  emptyProcessText,
  filterProcesses,
  KILL_SIGNALS,
  killBody,
  PROCESS_ROWS_SHOWN,
  processLists,
  RELOAD_AFTER_KILL_MS,
  signalLabel,
  tooManyText,
} from './processes/processRows.js';

const EMPTY = { processes: [], listeners: [] };

const PROCESS_COLUMNS = [
  'PID',
  '사용자',
  '이름',
  '상태',
  { label: '메모리', class: 'r' },
  '명령',
  { label: '작업', class: 'r' },
];
const LISTENER_COLUMNS = ['프로토콜', '주소', '포트', '프로세스', '공개'];

function ProcessRow({ proc, signal, sending, onKill }) {
  const allowed = canSignal(proc.pid);
  const command = asText(proc.command);
  return (
    <tr>
      <td class="font-mono">{asText(proc.pid)}</td>
      <td class="nowrap">{asText(proc.user)}</td>
      <td class="nowrap">{asText(proc.name)}</td>
      <td>{asText(proc.state)}</td>
      <td class="r font-mono nowrap">{formatBytes(proc.memory_bytes)}</td>
      <td class="font-mono text-muted fill-cell" title={command}>
        {commandText(command)}
      </td>
      <td class="r">
        <button
          type="button"
          class="btn btn-danger btn-sm"
          disabled={!allowed || sending !== null}
          title={
            allowed ? `${signalLabel(signal)} 전송` : '보호된 시스템 프로세스는 종료할 수 없습니다'
          }
          onClick={() => onKill(proc)}
        >
          {sending !== null && sending === proc.pid ? '전송 중…' : '종료'}
        </button>
      </td>
    </tr>
  );
}

function ListenerRow({ listener }) {
  return (
    <tr>
      <td>{asText(listener.protocol)}</td>
      <td class="font-mono">{asText(listener.address)}</td>
      <td class="font-mono">{asText(listener.port)}</td>
      <td>{asText(listener.process)}</td>
      <td>
        {listener.public ? (
          <span class="badge warning">예</span>
        ) : (
          <span class="badge muted">아니오</span>
        )}
      </td>
    </tr>
  );
}

export function ProcessesPage({ profile }) {
  const onToast = useToast();
  const read = useServerRead(
    () => api.rpcCall(profile.id, 'process', 'list', {}).then(processLists),
    EMPTY,
  );
  const { data, loading, reload } = read;
  const failed = read.failure !== null;
  const [query, setQuery] = useState('');
  const [signal, setSignal] = useState(DEFAULT_SIGNAL);
  const [sending, setSending] = useState(null);
  const reloadTimer = useRef(null);
  useEffect(() => () => clearTimeout(reloadTimer.current), []);
  const ask = asker(useConfirm());
  const change = changer(onToast);

  const send = async (proc, sig) => {
    setSending(proc.pid);
    try {
      await change(
        () => api.rpcCall(profile.id, 'process', 'kill', { pid: Number(proc.pid), signal: sig }),
        `PID ${proc.pid} 에 ${sig} 시그널을 보냈습니다`,
        () => {
          clearTimeout(reloadTimer.current);
          reloadTimer.current = setTimeout(reload, RELOAD_AFTER_KILL_MS);
        },
      );
    } finally {
      setSending(null);
    }
  };

  const askKill = (proc) => {
    const sig = signal;
    ask({ title: '프로세스 종료', body: killBody(proc, sig) }, () => send(proc, sig));
  };

  const matches = filterProcesses(data.processes, query);

  return (
    <InfoPage title={TEXTS.processesTitle} desc={TEXTS.processesDesc} profile={profile} read={read}>
      <section class="panel">
        <SectionHead title="프로세스" count={data.processes.length} failed={failed} />
        <div class="ctrl-row">
          <input
            type="search"
            class="form-input"
            style={{ flex: '1 1 180px', minWidth: '180px', width: 'auto' }}
            placeholder="이름 · PID · 사용자 검색"
            aria-label="프로세스 검색"
            value={query}
            onInput={(e) => setQuery(e.currentTarget.value)}
          />
          <span class="spacer" />
          <label class="form-label" for="proc-signal">
            종료 시그널
          </label>
          <select
            id="proc-signal"
            class="form-select"
            style={{ maxWidth: '220px' }}
            value={signal}
            onChange={(e) => setSignal(Number(e.currentTarget.value))}
          >
            {KILL_SIGNALS.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label}
              </option>
            ))}
          </select>
        </div>
        <DataTable
          columns={PROCESS_COLUMNS}
          fit
          rows={matches}
          shown={matches.slice(0, PROCESS_ROWS_SHOWN)}
          loading={loading}
          empty={emptyProcessText(query)}
          row={(proc, i) => (
            <ProcessRow key={i} proc={proc} signal={signal} sending={sending} onKill={askKill} />
          )}
        />
        {!loading && matches.length > PROCESS_ROWS_SHOWN ? (
          <p class="panel-note">{tooManyText(matches.length)}</p>
        ) : null}
      </section>
      <section class="panel">
        <SectionHead title="리스너" count={data.listeners.length} failed={failed} />
        <DataTable
          columns={LISTENER_COLUMNS}
          rows={data.listeners}
          loading={loading}
          empty="리스너가 없습니다."
          row={(listener, i) => <ListenerRow key={i} listener={listener} />}
        />
        <p class="panel-note">
          리스너는 조회 전용입니다. 포트를 닫으려면 해당 프로세스를 종료하거나 보안 → 방화벽 포트를
          사용하세요.
        </p>
      </section>
    </InfoPage>
  );
}
