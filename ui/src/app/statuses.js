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

export function withStatus(map, id, status) {
  if (typeof id !== 'string' || !status || typeof status !== 'object') return map;
  return { ...map, [id]: status };
}
