// The deletion of backups older than a number of days, of one kind or of all:
// its two choices and its button, which asks in the confirmation dialog.
import { useState } from 'preact/hooks';
import { api } from '../../api.js';
import { asker, useConfirm } from '../../shared/index.js';
import { DEFAULT_PRUNE_DAYS, pruneBody, PRUNE_DAYS } from './backupRows.js';
import { KindSelect } from './KindSelect.jsx';

// `change(run, success, after)` makes the change as the page's changes run;
// `onPruned` reads the list again.
export function PruneControls({ profileId, busy, change, onPruned }) {
  const ask = asker(useConfirm());
  const [days, setDays] = useState(DEFAULT_PRUNE_DAYS);
  const [kind, setKind] = useState('');

  const prune = () =>
    ask({ title: '오래된 백업 정리', body: pruneBody(kind, days) }, () =>
      change(
        () => api.rpcCall(profileId, 'backup', 'prune', { days, kind: kind || null }),
        (reply) => `${reply?.deleted ?? 0}건 삭제했습니다`,
        onPruned,
      ),
    );

  return (
    <>
      <select
        class="form-select"
        style={{ maxWidth: '130px' }}
        aria-label="정리 기간"
        value={days}
        onChange={(e) => setDays(Number(e.currentTarget.value))}
      >
        {PRUNE_DAYS.map((d) => (
          <option key={d} value={d}>
            {d}일 이상
          </option>
        ))}
      </select>
      <KindSelect value={kind} onChange={setKind} label="정리 종류" maxWidth="130px" />
      <button type="button" class="btn btn-ghost btn-sm" disabled={busy} onClick={prune}>
        오래된 백업 정리
      </button>
    </>
  );
}
