// The status map: profile id -> latest FleetStatus. A full list (fleet_statuses,
// poll_fleet) replaces the whole map; one status (an event, poll_profile)
// replaces its own entry. Whichever arrives last wins.

export function statusMapOf(list) {
  const map = {};
  if (!Array.isArray(list)) return map;
  for (const status of list) {
    if (status && typeof status === 'object' && typeof status.profileId === 'string') {
      map[status.profileId] = status;
    }
  }
  return map;
}

const isStatusFor = (id, status) =>
  typeof id === 'string' && status !== null && typeof status === 'object';

export function withStatus(map, id, status) {
  if (!isStatusFor(id, status)) return map;
  return { ...map, [id]: status };
}

// Every status of `list` in its profile's entry, in order (a later one for
// the same profile wins), with one copy of the map for the whole list; the
// map itself when the list holds no status.
export function withStatuses(map, list) {
  let next = map;
  for (const status of list) {
    if (!isStatusFor(status?.profileId, status)) continue;
    if (next === map) next = { ...map };
    next[status.profileId] = status;
  }
  return next;
}

// The "fleet-status" events of one poll cycle come in a burst, one per
// server. They are applied together, at most once per STATUS_BATCH_MS, so a
// cycle over a large fleet redraws the page a few times instead of once per
// server. `update` takes a function of the map, like a state setter. Every
// other write of the map calls flush() first, so that updates still take
// effect in the order they arrived.
export const STATUS_BATCH_MS = 100;

export function statusBatcher(update, delayMs = STATUS_BATCH_MS, timers = globalThis) {
  let pending = [];
  let timer = null;
  const stopTimer = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };
  const flush = () => {
    stopTimer();
    if (!pending.length) return;
    const batch = pending;
    pending = [];
    update((map) => withStatuses(map, batch));
  };
  return {
    add(status) {
      pending.push(status);
      if (timer === null) timer = timers.setTimeout(flush, delayMs);
    },
    flush,
    // Drops what is pending (the page is going away).
    cancel() {
      stopTimer();
      pending = [];
    },
  };
}
