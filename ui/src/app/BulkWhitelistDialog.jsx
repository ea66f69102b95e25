// The dialog that allows one IP address on every ticked server. It exists
// while it is open: its IP field starts at `startIp` each time it opens.
// `busy` and `onBusy` are the frame's flag of a running bulk addition.
import { useState } from 'preact/hooks';
import { api } from '../api.js';
import { errorText, Field, FormGroup, Modal, TEXTS, useToast } from '../shared/index.js';
import { BULK_NOTE, bulkSummary } from './bulk.js';

// `ids`: the ticked profile ids in ticking order; `servers`: their profiles
// in the order of the profile list.
export function BulkWhitelistDialog({ ids, servers, startIp, busy, onBusy, onClose }) {
  const onToast = useToast();
  const [ip, setIp] = useState(startIp);

  // A blank field is left out, so that every server allows the address it
  // sees for this computer.
  const send = async () => {
    onBusy(true);
    try {
      const typed = ip.trim();
      const reply = await api.bulkWhitelistAdd(
        [...ids],
        typed === '' ? undefined : typed,
        BULK_NOTE,
      );
      const { message, kind } = bulkSummary(reply);
      onToast(message, kind);
      onClose();
    } catch (e) {
      onToast(errorText(e), 'bad');
    } finally {
      onBusy(false);
    }
  };

  return (
    <Modal
      open
      title={TEXTS.bulkWlTitle}
      onClose={onClose}
      footer={
        <>
          <button type="button" class="btn btn-ghost" onClick={onClose}>
            취소
          </button>
          <button type="button" class="btn btn-primary" disabled={busy} onClick={send}>
            {ids.length}대에 추가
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
      <FormGroup label="IP (비우면 서버가 보는 내 IP)" for="bulk-wl-ip">
        <Field
          id="bulk-wl-ip"
          class="form-input font-mono"
          value={ip}
          placeholder="예: 203.0.113.7"
          spellcheck={false}
          onValue={setIp}
        />
      </FormGroup>
    </Modal>
  );
}
