// The dialog that creates a backup of one site, one database or the crontab.
// It exists while it is open: each opening starts on the kind "site" with no
// target and reads the sites and the databases to choose from afresh.
import { useEffect, useState } from 'preact/hooks';
import { api } from '../../api.js';
import { errorText, Modal, useToast } from '../../shared/index.js';
import {
  backupEngines,
  createArgs,
  createSites,
  CREATE_TIMEOUT_SECS,
  engineDatabases,
} from './backupRows.js';

function TargetField({ label, target, choices, emptyNote, onTarget }) {
  return (
    <div class="form-field">
      <label for="backup-target">{label}</label>
      <select
        id="backup-target"
        class="form-select"
        value={target}
        onChange={(e) => onTarget(e.currentTarget.value)}
      >
        <option value="">선택…</option>
        {choices.map((c, i) => (
          <option key={`${c.id}:${i}`} value={String(c.id)}>
            {c.text}
          </option>
        ))}
      </select>
      {choices.length === 0 ? (
        <p class="panel-note" style={{ margin: 0 }}>
          {emptyNote}
        </p>
      ) : null}
    </div>
  );
}

// The choices of the dialog: the sites first, then the databases of every
// engine that can back up, one engine after another. Each list is handed
// on as soon as it is read; a failure notes why, and the first note is told.
async function readChoices(rpc, { onSites, onDatabases, onNote }) {
  const notes = [];
  try {
    onSites(createSites(await rpc('site', 'list', {})));
  } catch (e) {
    notes.push(`사이트 목록: ${errorText(e)}`);
  }
  try {
    const engines = backupEngines(await rpc('database', 'engines', {}));
    const found = [];
    for (const engine of engines) {
      try {
        found.push(...engineDatabases(engine, await rpc('database', 'list', { engine })));
      } catch (e) {
        notes.push(`${engine}: ${errorText(e)}`);
      }
    }
    onDatabases(found);
  } catch (e) {
    notes.push(`DB 엔진: ${errorText(e)}`);
  }
  if (notes.length > 0) onNote(notes[0]);
}

// `change(run, success, after)` makes the change as the page's changes run
// (busy meanwhile); `onCreated` closes the dialog and reads the list again.
export function CreateDialog({ profileId, busy, change, onClose, onCreated }) {
  const onToast = useToast();
  const [kind, setKind] = useState('site');
  const [target, setTarget] = useState('');
  const [sites, setSites] = useState([]);
  const [databases, setDatabases] = useState([]);

  useEffect(() => {
    let open = true;
    const rpc = (domain, op, args) => api.rpcCall(profileId, domain, op, args);
    readChoices(rpc, {
      onSites: (list) => open && setSites(list),
      onDatabases: (list) => open && setDatabases(list),
      onNote: (note) => onToast(note, 'bad'),
    });
    return () => {
      open = false;
    };
  }, [profileId, onToast]);

  const chooseKind = (next) => {
    setKind(next);
    setTarget('');
  };

  const create = () => {
    const { args, missing } = createArgs(kind, target);
    if (missing) {
      onToast(missing, 'info');
      return;
    }
    change(
      () => {
        onToast(
          kind === 'cron'
            ? 'Cron 백업을 생성하고 있습니다…'
            : '백업을 생성하고 있습니다. 용량에 따라 수 분이 걸릴 수 있습니다…',
          'info',
        );
        return api.rpcCall(profileId, 'backup', 'create', args, {
          timeoutSecs: CREATE_TIMEOUT_SECS,
        });
      },
      '백업을 생성했습니다',
      onCreated,
    );
  };

  return (
    <Modal
      open
      title="백업 생성"
      onClose={onClose}
      footer={
        <>
          <button type="button" class="btn btn-ghost" onClick={onClose}>
            취소
          </button>
          <button type="button" class="btn btn-primary" disabled={busy} onClick={create}>
            생성
          </button>
        </>
      }
    >
      <div class="form-stack">
        <div class="form-field">
          <label for="backup-kind">종류</label>
          <select
            id="backup-kind"
            class="form-select"
            value={kind}
            onChange={(e) => chooseKind(e.currentTarget.value)}
          >
            <option value="site">사이트</option>
            <option value="db">데이터베이스</option>
            <option value="cron">Cron</option>
          </select>
        </div>
        {kind === 'site' ? (
          <TargetField
            label="사이트"
            target={target}
            choices={sites.map((s) => ({ id: s.id, text: s.name }))}
            emptyNote="불러온 사이트가 없습니다. 토큰에 site 목록 권한이 있는지 확인하세요."
            onTarget={setTarget}
          />
        ) : null}
        {kind === 'db' ? (
          <TargetField
            label="데이터베이스"
            target={target}
            choices={databases.map((d) => ({ id: d.id, text: d.label }))}
            emptyNote="백업 가능한 DB가 없습니다. 패널에 등록된 DB만 선택할 수 있습니다."
            onTarget={setTarget}
          />
        ) : null}
        {kind === 'cron' ? (
          <p class="panel-note" style={{ margin: 0 }}>
            현재 crontab을 파일로 백업합니다.
          </p>
        ) : null}
      </div>
    </Modal>
  );
}
