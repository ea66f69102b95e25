// Fixed texts of the interface and the dashboard's chart colours.

export const LABELS = Object.freeze({
  fleet: '메인',
  dashboard: '대시보드',
  sites: '웹사이트',
  database: '데이터베이스',
  security: '보안',
  logs: '로그',
  processes: '프로세스',
  schedule: '스케줄',
  backups: '백업',
  settings: '설정',
  addServer: '서버 추가',
  editServer: '서버 편집',
  backToMain: '메인으로',
  fleetGroup: '플릿',
  groupHosting: '호스팅',
  groupWatch: '감시',
  groupOps: '운영',
});

export const TEXTS = Object.freeze({
  fleetTitle: '메인',
  fleetDesc: '등록된 Torvek 서버 상태',
  statusTitle: '시스템 모니터링',
  statusDesc: 'CPU · 메모리 · 디스크 · 네트워크 실시간 지표',
  securityTitle: '보안',
  securityDesc: '방화벽 · 자동 차단 · 접근 통제',
  sitesTitle: '웹사이트',
  sitesDesc: '호스팅 사이트 목록',
  databaseTitle: '데이터베이스',
  databaseDesc: '엔진 · DB · 사용자',
  logsTitle: '로그',
  logsDesc: '앱 · 시스템 · SSH · 방화벽 · WAF · 소프트웨어 · 사이트',
  processesTitle: '프로세스',
  processesDesc: '실행 중 프로세스 · 리스너',
  scheduleTitle: '스케줄',
  scheduleDesc: 'Cron · 예약 작업',
  backupsTitle: '백업',
  backupsDesc: '사이트 · 데이터베이스 · Cron',
  settingsTitle: '설정',
  settingsDesc: '패널 설정 조회',
  fwHint: '미허용 포트 접속 시도는 자동 감지·차단',
  tokenHint:
    '패널 설정 → 데스크탑 앱 토큰에서 토큰을 생성한 뒤 여기에 붙여넣으세요. 토큰은 OS 키체인에만 저장됩니다.',
  bulkWlTitle: '선택 서버에 내 IP 허용',
  bulkWlConfirm: '선택한 서버에 현재(또는 지정) IP를 화이트리스트로 추가합니다.',
  connectTest: '연결 테스트',
  trustStrict: '인증서 엄격 검증',
  trustPinned: '인증서 지문 고정',
  trustAccept: '자체서명 허용',
});

export const CHART_COLORS = Object.freeze({
  cpu: '#22D3EE',
  mem: '#7C5CFF',
  rx: '#34E4B4',
  tx: '#FBBF24',
});

export const DISK_COLORS = Object.freeze([
  '#22D3EE',
  '#7C5CFF',
  '#FBBF24',
  '#34E4B4',
  '#FF6B81',
  '#60A5FA',
]);
