// Profiles and statuses the page tests answer with.

export function profile(n, extra = {}) {
  return {
    id: `p${n}`,
    label: `서버-${n}`,
    host: `10.0.0.${n}`,
    port: 9443,
    useTls: true,
    trustMode: 'Strict',
    certSha256: null,
    tags: [],
    createdAt: '2026-01-02T03:04:05Z',
    updatedAt: '2026-01-02T03:04:05Z',
    lastSeenAt: null,
    lastStatus: null,
    ...extra,
  };
}

export function status(profileId, state, extra = {}) {
  return {
    profileId,
    state,
    error: null,
    version: null,
    selfIp: null,
    serverTime: null,
    lastOkAt: null,
    ...extra,
  };
}

// A fleet with one server in each state, the first one active.
export const FLEET = [
  profile(1, { label: '본사-1', host: 'panel.hq.example.com', tags: ['운영', '서울'] }),
  profile(2, {
    label: '지사-부산',
    host: '10.20.0.7',
    port: 8443,
    trustMode: 'Pinned',
    certSha256: 'ab'.repeat(32),
  }),
  profile(3, { label: '스테이징', host: 'stage.example.net', useTls: false, tags: ['테스트'] }),
  profile(4, { label: '백업 노드', host: '192.168.10.40', trustMode: 'AcceptInvalid' }),
  profile(5, { label: '신규 서버', host: 'new.example.org' }),
];

export const FLEET_STATUSES = [
  status('p1', 'Connected', {
    version: '0.1.52',
    selfIp: '203.0.113.7',
    serverTime: 1767000000,
    lastOkAt: 1767000000,
  }),
  status('p2', 'Error', {
    error: '연결 실패: 인증서 지문 불일치 — 중간자 공격 또는 재발급 가능성',
  }),
  status('p3', 'Reconnecting'),
  status('p4', 'Disconnected', {
    version: '0.1.49',
    selfIp: '198.51.100.23',
    error: '연결이 끊어졌습니다',
  }),
];

// The frame's start-up reads of a fleet: its profiles (the first one
// active) and their statuses.
export function fleetReplies(profiles = FLEET, statuses = FLEET_STATUSES) {
  return {
    list_profiles: { reply: profiles },
    get_active_profile: { reply: profiles[0] },
    fleet_statuses: { reply: statuses },
    poll_fleet: { reply: statuses },
  };
}

// The same, with the answers that opening its first server takes.
export function openingReplies(profiles = FLEET, statuses = FLEET_STATUSES) {
  return {
    ...fleetReplies(profiles, statuses),
    set_active_profile: { reply: null },
    poll_profile: { reply: statuses[0] },
  };
}
