// The database engines of the active server and the objects of one engine
// (read-only).
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api.js';
import {
  DataTable,
  errorText,
  InfoPage,
  SectionHead,
  TEXTS,
  useServerRead,
  useToast,
} from '../shared/index.js';
import { chooseEngine, engineRows, objectEntries, objectRows } from './database/databaseRows.js';

const ENGINE_COLUMNS = ['엔진', '버전', '설치', '실행', '비고'];
const OBJECT_COLUMNS = ['이름', '상세'];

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
        {engine.running ? (
          <span class="badge success">실행 중</span>
        ) : (
          <span class="badge muted">중지</span>
        )}
      </td>
      <td class="text-muted">{engine.reason || '-'}</td>
    </tr>
  );
}

export function DatabasePage({ profile }) {
  const onToast = useToast();
  const [selected, setSelected] = useState(null);
  const [entries, setEntries] = useState([]);
  // Why the objects of the selected engine could not be read, until they are.
  const [objectsError, setObjectsError] = useState(null);
  const selectedRef = useRef(null);
  selectedRef.current = selected;

  // Each read of the engines keeps the selected engine while it is listed.
  const read = useServerRead(async () => {
    const rows = engineRows(await api.rpcCall(profile.id, 'database', 'engines', {}));
    setSelected((current) => chooseEngine(rows, current));
    return rows;
  }, []);
  const engines = read.data;

  const loadObjects = useCallback(
    async (engine) => {
      try {
        const reply = await api.rpcCall(profile.id, 'database', 'list', { engine });
        // A reply for an engine that is no longer selected is dropped.
        if (selectedRef.current === engine) {
          setEntries(objectEntries(reply));
          setObjectsError(null);
        }
      } catch (e) {
        const text = errorText(e);
        if (selectedRef.current === engine) {
          setEntries([]);
          setObjectsError(text);
        }
        onToast(text, 'bad');
      }
    },
    [profile.id, onToast],
  );

  useEffect(() => {
    setObjectsError(null);
    if (selected) loadObjects(selected);
    else setEntries([]);
  }, [selected, loadObjects]);

  const refresh = () => {
    read.reload();
    if (selectedRef.current) loadObjects(selectedRef.current);
  };

  return (
    <InfoPage
      title={TEXTS.databaseTitle}
      desc={TEXTS.databaseDesc}
      profile={profile}
      read={read}
      onRefresh={refresh}
    >
      <section class="panel">
        <SectionHead title="엔진" />
        {/* The engines stay shown while they are read again. */}
        <DataTable
          columns={ENGINE_COLUMNS}
          rows={engines}
          empty={read.loading ? '불러오는 중…' : '엔진 정보 없음'}
          row={(engine, i) => (
            <EngineRow
              key={i}
              engine={engine}
              selected={engine.id === selected}
              onSelect={setSelected}
            />
          )}
        />
      </section>
      <section class="panel">
        <SectionHead
          title={<>객체 {selected ? `(${selected})` : ''}</>}
          count={entries.length}
          failed={objectsError !== null}
        />
        <DataTable
          columns={OBJECT_COLUMNS}
          rows={objectRows(entries)}
          error={objectsError}
          empty="항목 없음 (또는 엔진 미선택)"
          row={(row, i) => (
            <tr key={i}>
              <td class="font-mono">{row.name}</td>
              <td
                class="font-mono text-muted"
                style={{ fontSize: '12px', overflowWrap: 'anywhere' }}
              >
                {row.detail}
              </td>
            </tr>
          )}
        />
        <p class="panel-note">생성·삭제·비밀번호 변경은 웹 패널에서 진행하세요.</p>
      </section>
    </InfoPage>
  );
}
