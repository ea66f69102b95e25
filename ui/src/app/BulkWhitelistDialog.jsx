// The dialog that allows one IP address on every ticked server.
import { Modal, TEXTS } from '../shared/index.js';

export function BulkWhitelistDialog({ open, servers, count, ip, busy, onIp, onClose, onSend }) {
  return (
    <Modal
      open={open}
      title={TEXTS.bulkWlTitle}
      onClose={onClose}
      footer={
        <>
          <button type="button" class="btn btn-ghost" onClick={onClose}>
            취소
          </button>
          <button type="button" class="btn btn-primary" disabled={busy} onClick={onSend}>
            {count}대에 추가
          </button>
        </>
      }
    >
      <p>{TEXTS.bulkWlConfirm}</p>
      <ul style={{ margin: '12px 0', paddingLeft: '18px' }}>
        {servers.map((p) => (
          <li key={p.id}>
            {p.label}{' '}
            <span class="text-muted">
              ({p.host}:{p.port})
            </span>
          </li>
        ))}
      </ul>
      <div class="form-group">
        <label class="form-label" for="bulk-wl-ip">
          IP (비우면 서버가 보는 내 IP)
        </label>
        <input
          id="bulk-wl-ip"
          class="form-input font-mono"
          value={ip}
          placeholder="예: 203.0.113.7"
          spellcheck={false}
          onInput={(e) => onIp(e.currentTarget.value)}
        />
      </div>
    </Modal>
  );
}
