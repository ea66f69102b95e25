// The dashboard's readings: network rates from the differences of cumulative
// byte counters, the bounded list of chart samples, and the values worked
// out from one health reading. Pure functions; the page holds the state.

export const MAX_SAMPLES = 600;

export const RANGE_OPTIONS = Object.freeze([
  { label: '3분', value: 60 },
  { label: '10분', value: 200 },
  { label: '30분', value: MAX_SAMPLES },
]);

export const DEFAULT_WINDOW = 60;

// The refresh chain waits this long after the end of the previous health call.
export const REFRESH_MS = 3000;

// Two readings closer together than this give no rate.
export const MIN_RATE_SECS = 0.2;

// A reading younger than this is "just now".
export const FRESH_MS = 1500;

const LOOPBACK = 'lo';

// A finite number, else 0 (missing values and texts that are no number).
export function num(value) {
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
}

export function present(value) {
  return value !== undefined && value !== null && value !== '';
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}

// The `metrics` of a health reply, or null when it carries none.
export function metricsOf(reply) {
  const m = reply !== null && typeof reply === 'object' ? reply.metrics : undefined;
  return m !== null && typeof m === 'object' && !Array.isArray(m) ? m : null;
}

export const EMPTY_LIVE = Object.freeze({
  metrics: null,
  lastReadingAt: null,
  previous: null,
  rates: {},
  samples: [],
});

// Applies one health reading taken at `now` (local milliseconds) to the live
// state; returns the new state. The first reading only sets the baseline.
export function applyReading(live, metrics, now) {
  const counters = Object.create(null);
  for (const net of listOf(metrics.nets)) {
    if (net === null || typeof net !== 'object') continue;
    counters[String(net.iface)] = { rx: num(net.rx), tx: num(net.tx) };
  }
  const rates = Object.create(null);
  const previous = live.previous;
  if (previous) {
    const elapsed = (now - previous.t) / 1000;
    if (elapsed > MIN_RATE_SECS) {
      for (const [iface, c] of Object.entries(counters)) {
        const before = previous.byIface[iface];
        if (!before) continue;
        const drx = c.rx - before.rx;
        const dtx = c.tx - before.tx;
        // A counter that went back (a reset on the server) measures from here.
        if (drx < 0 || dtx < 0) continue;
        rates[iface] = { rx: drx / elapsed, tx: dtx / elapsed };
      }
    }
  }
  let samples = live.samples;
  const measured = Object.keys(rates);
  if (measured.length > 0) {
    let rx = 0;
    let tx = 0;
    for (const iface of measured) {
      if (iface === LOOPBACK) continue;
      rx += rates[iface].rx;
      tx += rates[iface].tx;
    }
    const sample = { t: now, cpu: num(metrics.cpu_usage), mem: num(metrics.mem_used_pct), rx, tx };
    samples = [...samples, sample];
    if (samples.length > MAX_SAMPLES) samples = samples.slice(samples.length - MAX_SAMPLES);
  }
  return {
    metrics,
    lastReadingAt: now,
    previous: { t: now, byIface: counters },
    rates,
    samples,
  };
}

// The newest `size` samples (all of them when fewer are held).
export function windowed(samples, size) {
  return samples.length > size ? samples.slice(samples.length - size) : samples;
}

export function freshnessText(lastReadingAt, loading, now) {
  if (lastReadingAt === null || lastReadingAt === undefined) return loading ? '불러오는 중…' : '—';
  const age = now - lastReadingAt;
  if (age < FRESH_MS) return '방금 갱신';
  return `${Math.round(age / 1000)}초 전 갱신`;
}

// Milliseconds from an age of `ageMs` to the next age whose freshness text
// differs: ages are shown to the nearest whole second, so the text changes
// at every half second (1.5 s, 2.5 s, ...).
export function untilNextSecond(ageMs) {
  const past = (((ageMs - 500) % 1000) + 1000) % 1000;
  return 1000 - past;
}

export function hostText(metrics) {
  if (!metrics) return '-';
  const parts = [
    present(metrics.hostname) ? String(metrics.hostname) : '-',
    present(metrics.linux_version) ? String(metrics.linux_version) : 'Linux',
  ];
  if (present(metrics.python_version)) parts.push(`Python ${metrics.python_version}`);
  return parts.join(' · ');
}

export function percentText(value, sep = ' ') {
  return `${num(value).toFixed(1)}${sep}%`;
}

// The values the cards show, worked out from one reading.
export function cardValues(metrics) {
  const swapTotal = num(metrics.swap_total);
  const hasSwap = swapTotal !== 0 && present(metrics.swap_total);
  const cores = num(metrics.cpu_count);
  const perCore = cores !== 0 ? num(metrics.load_one) / cores : 0;
  return {
    cpu: num(metrics.cpu_usage),
    mem: num(metrics.mem_used_pct),
    hasSwap,
    swapPct: swapTotal > 0 ? (num(metrics.swap_used) / swapTotal) * 100 : 0,
    cores: present(metrics.cpu_count) ? String(metrics.cpu_count) : '-',
    loads: [metrics.load_one, metrics.load_five, metrics.load_fifteen]
      .map((l) => num(l).toFixed(2))
      .join(' / '),
    perCore,
    waiting: perCore >= 1,
  };
}

// A disk's used percentage, or null when the server sent no number.
export function diskPct(disk) {
  if (disk === null || typeof disk !== 'object' || !present(disk.used_pct)) return null;
  const n = Number(disk.used_pct);
  return Number.isFinite(n) ? n : null;
}

export function disksOf(metrics) {
  return listOf(metrics?.disks).filter((d) => d !== null && typeof d === 'object');
}

export function netsOf(metrics) {
  return listOf(metrics?.nets).filter((n) => n !== null && typeof n === 'object');
}

export function fullDisks(disks) {
  return disks.filter((d) => {
    const pct = diskPct(d);
    return pct !== null && pct >= 90;
  }).length;
}
