// The database engines of the active server and the objects of one engine
// (read-only).
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api.js';
import { emptyRow, ErrorPanel, errorText, TEXTS } from '../shared/index.js';
import { chooseEngine, engineRows, objectEntries, objectRows } from './database/databaseRows.js';
import { PageHead, RefreshButton } from './info/PageHead.jsx';

function EngineRow({ engine, selected, onSelect }) {
  const choose = () => onSelect(engine.id);
  return (
    <tr
      class={selected ? 'row-pick row-active' : 'row-pick'}
      tabIndex={0}
      aria-selected={selected}
      onClick={choose}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          choose();
        }
      }}
    >
      <td>{engine.label}</td>
      <td class="font-mono">{engine.version || '-'}</td>
      <td>{engine.installed ? '예' : '아니오'}</td>
      <td>
        {engine.running ? <span class="badge success">실행 중</span> : <span class="badge muted">중지</span>}
      </td>
      <td class="text-muted">{engine.reason || '-'}</td>
    </tr>
  );
}

export function DatabasePage({ profile, onToast }) {
  const [engines, setEngines] = useState([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(null);
  const [selected, setSelected] = useState(null);
  const [entries, setEntries] = useState([]);
  const selectedRef = useRef(null);
  selectedRef.current = selected;

  const loadEngines = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const rows = engineRows(await api.rpcCall(profile.id, 'database', 'engines', {}));
      setEngines(rows);
      setSelected((current) => chooseEngine(rows, current));
    } catch (e) {
      const text = errorText(e);
      setError(text);
      onToast(text, 'bad');
    } finally {
      setLoading(false);
    }
  }, [profile.id, onToast]);

  const loadObjects = useCallback(
    async (engine) => {
      try {
        const reply = await api.rpcCall(profile.id, 'database', 'list', { engine });
        // A reply for an engine that is no longer selected is dropped.
        if (selectedRef.current === engine) setEntries(objectEntries(reply));
      } catch (e) {
        if (selectedRef.current === engine) setEntries([]);
        onToast(errorText(e), 'bad');
      }
    },
    [profile.id, onToast],
  );

  useEffect(() => {
    loadEngines();
  }, [loadEngines]);

  useEffect(() => {
    if (selected) loadObjects(selected);
    else setEntries([]);
  }, [selected, loadObjects]);

  const refresh = () => {
    loadEngines();
    if (selectedRef.current) loadObjects(selectedRef.current);
  };

  let engineBody;
  if (engines.length === 0) engineBody = emptyRow(5, loading ? '불러오는 중…' : '엔진 정보 없음');
  else {
    engineBody = engines.map((engine, i) => (
      <EngineRow key={i} engine={engine} selected={engine.id === selected} onSelect={setSelected} />
    ));
  }

  const rows = objectRows(entries);

  return (
    <>
      <PageHead title={TEXTS.databaseTitle} desc={TEXTS.databaseDesc} profile={profile}>
        <RefreshButton onClick={refresh} disabled={loading} />
      </PageHead>
      {error ? (
        <ErrorPanel err={error} />
      ) : (
        <>
          <section class="panel">
            <div class="section-head">
              <h2>엔진</h2>
            </div>
            <div class="table-wrap">
              <table class="data-table">
                <thead>
                  <tr>
                    <th>엔진</th>
                    <th>버전</th>
                    <th>설치</th>
                    <th>실행</th>
                    <th>비고</th>
                  </tr>
                </thead>
                <tbody>{engineBody}</tbody>
              </table>
            </div>
          </section>
          <section class="panel">
            <div class="section-head">
              <h2>객체 {selected ? `(${selected})` : ''}</h2>
              <span class="badge muted">{entries.length}</span>
            </div>
            <div class="table-wrap">
              <table class="data-table">
                <thead>
                  <tr>
                    <th>이름</th>
                    <th>상세</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.length === 0
                    ? emptyRow(2, '항목 없음 (또는 엔진 미선택)')
                    : rows.map((row, i) => (
                        <tr key={i}>
                          <td class="font-mono">{row.name}</td>
                          <td
                            class="font-mono text-muted"
                            style={{ fontSize: '12px', overflowWrap: 'anywhere' }}
                          >
                            {row.detail}
                          </td>
                        </tr>
                      ))}
                </tbody>
              </table>
            </div>
            <p class="panel-note">생성·삭제·비밀번호 변경은 웹 패널에서 진행하세요.</p>
          </section>
        </>
      )}
    </>
  );
}
