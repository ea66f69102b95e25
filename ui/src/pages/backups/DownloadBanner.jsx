// The status banner of the latest backup download.
import { bannerOf } from './downloadStatus.js';

export function DownloadBanner({ status, onClose }) {
  const b = bannerOf(status);
  return (
    <div class={`banner download-status ${b.tone}`} role="status" aria-live="polite">
      <div class="download-status-body">
        <strong>{b.word}</strong>
        <span class="text-muted"> · {status.label}</span>
        {b.percent !== null ? <span class="font-mono"> · {b.percent}%</span> : null}
        {b.httpStatus !== null ? <span class="font-mono"> · HTTP {b.httpStatus}</span> : null}
        {b.message ? <div class="download-status-msg">{b.message}</div> : null}
        {b.bar !== null ? (
          <div
            class="download-progress"
            role="progressbar"
            aria-valuenow={b.bar}
            aria-valuemin={0}
            aria-valuemax={100}
          >
            <div class="download-progress-bar" style={{ width: `${b.bar}%` }} />
          </div>
        ) : null}
      </div>
      {b.closable ? (
        <button type="button" class="btn btn-ghost btn-sm" aria-label="상태 닫기" onClick={onClose}>
          닫기
        </button>
      ) : null}
    </div>
  );
}
