// The dashboard's refresh chain: a full fetch, then one health tick after
// another, each delay starting only when the previous call has ended, so a
// slow server stretches the interval and ticks never overlap. No repeating
// timer is ever set.
import { REFRESH_MS } from './readings.js';

// fullFetch(): a promise that settles when the full fetch has ended.
// tick(isStopped): a promise of one health call; it drops its reply itself
// when isStopped() has become true meanwhile.
export function startRefreshChain({ fullFetch, tick, delayMs = REFRESH_MS, timers = globalThis }) {
  let stopped = false;
  let timer = null;
  const isStopped = () => stopped;

  const schedule = () => {
    if (stopped) return;
    timer = timers.setTimeout(runTick, delayMs);
  };

  async function runTick() {
    timer = null;
    try {
      await tick(isStopped);
    } catch {
      // A failed tick is ignored; the next one follows after the delay.
    }
    schedule();
  }

  (async () => {
    try {
      await fullFetch();
    } catch {
      // The full fetch reports its own failures.
    }
    schedule();
  })();

  return {
    isStopped,
    stop() {
      stopped = true;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}
