// The dashboard: the active server's live health. A full fetch (health,
// version, update history), then a health tick 3000 ms after each answer;
// rates come from the differences of the cumulative byte counters.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { api } from '../api.js';
import { errorText, PageHead, TEXTS } from '../shared/index.js';
import { DiskPanels } from './dashboard/DiskPanels.jsx';
import { MetricGrid } from './dashboard/MetricGrid.jsx';
import { NetPanel } from './dashboard/NetPanel.jsx';
import { startRefreshChain } from './dashboard/refreshChain.js';
import {
  applyReading,
  DEFAULT_WINDOW,
  disksOf,
  EMPTY_LIVE,
  freshnessText,
  metricsOf,
  netsOf,
  REFRESH_MS,
  windowed,
} from './dashboard/readings.js';
import { StatusBar } from './dashboard/StatusBar.jsx';
import { TrendCharts } from './dashboard/TrendCharts.jsx';
import { VersionPanel } from './dashboard/VersionPanel.jsx';

const EMPTY_NOTE = '지표 응답이 비어 있습니다.';

export function DashboardPage({ profile, status, onRefresh, refreshMs = REFRESH_MS }) {
  const id = profile.id;
  const [live, setLive] = useState(EMPTY_LIVE);
  const [note, setNote] = useState(null);
  const [versionInfo, setVersionInfo] = useState(null);
  const [history, setHistory] = useState([]);
  const [loading, setLoading] = useState(true);
  const [windowSize, setWindowSize] = useState(DEFAULT_WINDOW);
  const [paused, setPaused] = useState(false);

  const health = useCallback(() => api.rpcCall(id, 'server', 'health', {}), [id]);

  // Each reading is measured against the one applied just before it, in the
  // order the replies arrive.
  const apply = useCallback((metrics) => {
    const now = Date.now();
    setLive((l) => applyReading(l, metrics, now));
    setNote(null);
  }, []);

  const fullFetch = useCallback(async () => {
    setLoading(true);
    try {
      try {
        const metrics = metricsOf(await health());
        if (metrics) apply(metrics);
        else setNote(EMPTY_NOTE);
      } catch (e) {
        setNote(errorText(e));
      }
      try {
        setVersionInfo(await api.rpcCall(id, 'server', 'version', {}));
      } catch {
        // The version keeps what it had; the status's version stands in.
      }
      try {
        const reply = await api.rpcCall(id, 'server', 'update_history', {});
        setHistory(Array.isArray(reply?.rows) ? reply.rows : []);
      } catch {
        setHistory([]);
      }
    } finally {
      setLoading(false);
    }
  }, [id, health, apply]);

  const tick = useCallback(
    async (isStopped) => {
      let metrics = null;
      try {
        metrics = metricsOf(await health());
      } catch {
        return;
      }
      if (metrics && !isStopped()) apply(metrics);
    },
    [health, apply],
  );

  useEffect(() => {
    if (paused) return undefined;
    const c = startRefreshChain({ fullFetch, tick, delayMs: refreshMs });
    return () => c.stop();
  }, [paused, fullFetch, tick, refreshMs]);

  const again = () => {
    onRefresh?.();
    fullFetch();
  };

  const metrics = live.metrics;
  const shown = windowed(live.samples, windowSize);
  const freshness = freshnessText(live.lastReadingAt, loading, Date.now());

  return (
    <>
      <PageHead title={TEXTS.statusTitle} desc={TEXTS.statusDesc}>
        <div class="toolbar">
          <button
            type="button"
            class={paused ? 'btn btn-ghost dash-paused' : 'btn btn-ghost'}
            aria-pressed={paused ? 'true' : 'false'}
            onClick={() => setPaused((p) => !p)}
          >
            {paused ? '자동 갱신 재개' : '자동 갱신 일시정지'}
          </button>
          <button type="button" class="btn btn-ghost" onClick={again}>
            다시 조회
          </button>
        </div>
      </PageHead>
      <StatusBar status={status} metrics={metrics} paused={paused} freshness={freshness} />
      {status?.error ? (
        <div class="panel">
          <p class="error-text">{String(status.error)}</p>
        </div>
      ) : null}
      {note ? (
        <div class="panel">
          <p class="text-muted">{note}</p>
        </div>
      ) : null}
      <VersionPanel versionInfo={versionInfo} status={status} history={history} />
      {metrics ? (
        <>
          <MetricGrid metrics={metrics} shown={shown} />
          <TrendCharts
            shown={shown}
            held={live.samples.length}
            windowSize={windowSize}
            onWindow={setWindowSize}
          />
          <DiskPanels disks={disksOf(metrics)} />
          <NetPanel nets={netsOf(metrics)} rates={live.rates} />
        </>
      ) : null}
    </>
  );
}
