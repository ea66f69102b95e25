// The processes and listening sockets of the active server; a process can
// be sent a signal after the confirmation dialog.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api.js';
import { emptyRow, ErrorPanel, errorText, formatBytes, TEXTS } from '../shared/index.js';
import { PageHead, RefreshButton } from './info/PageHead.jsx';
import { asText } from './info/values.js';
import { useServerRead } from './info/useServerRead.js';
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
          title={allowed ? `${signalLabel(signal)} 전송` : '보호된 시스템 프로세스는 종료할 수 없습니다'}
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
        {listener.public ? <span class="badge warning">예</span> : <span class="badge muted">아니오</span>}
      </td>
    </tr>
  );
}

export function ProcessesPage({ profile, onToast, onConfirm }) {
  const { data, loading, error, reload } = useServerRead(
    () => api.rpcCall(profile.id, 'process', 'list', {}).then(processLists),
    onToast,
    EMPTY,
  );
  const [query, setQuery] = useState('');
  const [signal, setSignal] = useState(DEFAULT_SIGNAL);
  const [sending, setSending] = useState(null);
  const reloadTimer = useRef(null);
  useEffect(() => () => clearTimeout(reloadTimer.current), []);

  const send = async (proc, sig) => {
    onConfirm(null);
    setSending(proc.pid);
    try {
      await api.rpcCall(profile.id, 'process', 'kill', { pid: Number(proc.pid), signal: sig });
      onToast(`PID ${proc.pid} 에 ${sig} 시그널을 보냈습니다`, 'ok');
      clearTimeout(reloadTimer.current);
      reloadTimer.current = setTimeout(reload, RELOAD_AFTER_KILL_MS);
    } catch (e) {
      onToast(errorText(e), 'bad');
    } finally {
      setSending(null);
    }
  };

  const askKill = (proc) => {
    const sig = signal;
    onConfirm({ title: '프로세스 종료', body: killBody(proc, sig), onYes: () => send(proc, sig) });
  };

  const matches = filterProcesses(data.processes, query);
  let body;
  if (loading) body = emptyRow(7, '불러오는 중…');
  else if (matches.length === 0) body = emptyRow(7, emptyProcessText(query));
  else {
    body = matches
      .slice(0, PROCESS_ROWS_SHOWN)
      .map((proc, i) => (
        <ProcessRow key={i} proc={proc} signal={signal} sending={sending} onKill={askKill} />
      ));
  }

  return (
    <>
      <PageHead title={TEXTS.processesTitle} desc={TEXTS.processesDesc} profile={profile}>
        <RefreshButton onClick={reload} disabled={loading} />
      </PageHead>
      {error ? (
        <ErrorPanel err={error} />
      ) : (
        <>
          <section class="panel">
            <div class="section-head">
              <h2>프로세스</h2>
              <span class="badge muted">{data.processes.length}</span>
            </div>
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
            <div class="table-wrap table-fit">
              <table class="data-table">
                <thead>
                  <tr>
                    <th>PID</th>
                    <th>사용자</th>
                    <th>이름</th>
                    <th>상태</th>
                    <th class="r">메모리</th>
                    <th>명령</th>
                    <th class="r">작업</th>
                  </tr>
                </thead>
                <tbody>{body}</tbody>
              </table>
            </div>
            {!loading && matches.length > PROCESS_ROWS_SHOWN ? (
              <p class="panel-note">{tooManyText(matches.length)}</p>
            ) : null}
          </section>
          <section class="panel">
            <div class="section-head">
              <h2>리스너</h2>
              <span class="badge muted">{data.listeners.length}</span>
            </div>
            <div class="table-wrap">
              <table class="data-table">
                <thead>
                  <tr>
                    <th>프로토콜</th>
                    <th>주소</th>
                    <th>포트</th>
                    <th>프로세스</th>
                    <th>공개</th>
                  </tr>
                </thead>
                <tbody>
                  {loading
                    ? emptyRow(5, '불러오는 중…')
                    : data.listeners.length === 0
                      ? emptyRow(5, '리스너가 없습니다.')
                      : data.listeners.map((listener, i) => <ListenerRow key={i} listener={listener} />)}
                </tbody>
              </table>
            </div>
            <p class="panel-note">
              리스너는 조회 전용입니다. 포트를 닫으려면 해당 프로세스를 종료하거나 보안 → 방화벽 포트를
              사용하세요.
            </p>
          </section>
        </>
      )}
    </>
  );
}
