// The dialog that creates a backup of one site, one database or the crontab.
import { Modal } from '../../shared/index.js';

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

export function CreateDialog({
  open,
  kind,
  target,
  sites,
  databases,
  busy,
  onKind,
  onTarget,
  onClose,
  onCreate,
}) {
  return (
    <Modal
      open={open}
      title="백업 생성"
      onClose={onClose}
      footer={
        <>
          <button type="button" class="btn btn-ghost" onClick={onClose}>
            취소
          </button>
          <button type="button" class="btn btn-primary" disabled={busy} onClick={onCreate}>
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
            onChange={(e) => onKind(e.currentTarget.value)}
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
            onTarget={onTarget}
          />
        ) : null}
        {kind === 'db' ? (
          <TargetField
            label="데이터베이스"
            target={target}
            choices={databases.map((d) => ({ id: d.id, text: d.label }))}
            emptyNote="백업 가능한 DB가 없습니다. 패널에 등록된 DB만 선택할 수 있습니다."
            onTarget={onTarget}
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
