// The firewall tab: allowed ports, the ICMP switch and the auto-ban policy.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { api } from '../../api.js';
import {
  asker,
  changer,
  DataTable,
  Field,
  formatTime,
  RefreshButton,
  SectionHead,
  StatItem,
  TEXTS,
  useConfirm,
  useServerRead,
  useToast,
} from '../../shared/index.js';
import { confirmations, overviewValue, policyRows, portsOf, portToAdd } from './rules.js';

const PORT_COLUMNS = ['포트', '프로토콜', '메모', '등록', ''];

function enforceText(overview) {
  const v = overview?.enforce_firewall;
  if (v === true) return '강제 적용';
  if (v === false) return '설정만';
  return '-';
}

function icmpText(allowed) {
  if (allowed === true) return '예';
  if (allowed === false) return '아니오';
  return '-';
}

const NO_PORTS = { ports: [], icmpAllowed: null };

export function FirewallPanel({ profile }) {
  const onToast = useToast();
  const [portField, setPortField] = useState('');
  const [proto, setProto] = useState('tcp');
  const [memo, setMemo] = useState('');
  const [overview, setOverview] = useState(null);
  const [busy, setBusy] = useState(false);
  const call = useCallback(
    (op, args, domain = 'firewall') => api.rpcCall(profile.id, domain, op, args),
    [profile.id],
  );
  const ask = asker(useConfirm());
  const change = changer(onToast);

  // A failed read keeps the list as it was, but the table and the values
  // drawn from it show the failure until a read succeeds.
  const portsRead = useServerRead(
    () => call('firewall.ports', {}, 'network').then(portsOf),
    NO_PORTS,
  );
  const { ports, icmpAllowed } = portsRead.data;
  const portsFailed = portsRead.failure !== null;
  const loadPorts = portsRead.reload;
  const setIcmpAllowed = (on) => portsRead.setData((d) => ({ ...d, icmpAllowed: on }));

  const loadOverview = useCallback(async () => {
    try {
      setOverview(await call('overview', {}, 'security'));
    } catch {
      setOverview(null);
    }
  }, [call]);

  useEffect(() => {
    loadOverview();
  }, [loadOverview]);

  const refresh = () => {
    loadPorts();
    loadOverview();
  };

  const onIcmp = (e) => {
    const on = e.currentTarget.checked;
    // The switch keeps showing the server's value until the change is made.
    e.currentTarget.checked = icmpAllowed === true;
    ask(confirmations.icmp(on), async () => {
      setBusy(true);
      try {
        await change(
          () => call('icmp', { enabled: on }),
          on ? 'ICMP 허용으로 설정했습니다' : 'ICMP 차단으로 설정했습니다',
          () => {
            setIcmpAllowed(on);
            return loadPorts();
          },
        );
      } finally {
        setBusy(false);
      }
    });
  };

  const addPort = (e) => {
    e?.preventDefault();
    const port = portToAdd(portField);
    if (port === null) {
      onToast('포트를 입력하세요', 'info');
      return;
    }
    const args = { port, proto, action: 'add', note: memo };
    ask(confirmations.portAdd(port, proto), () =>
      change(
        () => call('port_action', args),
        '추가했습니다',
        async () => {
          setPortField('');
          await loadPorts();
          await loadOverview();
        },
      ),
    );
  };

  const removePort = (p) => {
    const args = { port: p.port, proto: p.proto, action: 'remove' };
    ask(confirmations.portRemove(p.port, p.proto), () =>
      change(
        () => call('port_action', args),
        '삭제했습니다',
        async () => {
          await loadPorts();
          await loadOverview();
        },
      ),
    );
  };

  const policy = policyRows(overview);

  return (
    <>
      <div class="toolbar">
        <RefreshButton onClick={refresh} />
      </div>
      <div class="statbar">
        <StatItem k="방화벽 상태">{enforceText(overview)}</StatItem>
        <StatItem k="허용 포트 수">
          {overviewValue(overview, 'ports_count', portsFailed ? '-' : String(ports.length))}
        </StatItem>
        <StatItem k="ICMP(ping) 허용" failed={portsFailed}>
          {icmpText(icmpAllowed)}
        </StatItem>
        <StatItem k="차단 IP" tone="danger">
          {overviewValue(overview, 'blacklist_count')}
        </StatItem>
        <StatItem k="화이트리스트">{overviewValue(overview, 'whitelist_count')}</StatItem>
      </div>
      <div class="panel">
        <SectionHead title="방화벽 허용 포트" />
        <div class="toggle-row" style={{ marginBottom: '12px' }}>
          <div class="toggle-info">
            <span class="toggle-label" id="icmp-label">
              ICMP(ping) 허용
            </span>
            <span class="toggle-desc">방화벽에서 ICMP echo 요청을 허용합니다</span>
          </div>
          <label class="toggle">
            <input
              type="checkbox"
              role="switch"
              aria-labelledby="icmp-label"
              checked={icmpAllowed === true}
              disabled={icmpAllowed === null || busy}
              onChange={onIcmp}
            />
            <span class="toggle-slider" />
          </label>
        </div>
        <form class="inline-form" onSubmit={addPort}>
          <Field
            class="form-input font-mono sec-port-field"
            inputMode="numeric"
            placeholder="포트"
            label="허용할 포트 번호"
            value={portField}
            onValue={setPortField}
          />
          <select
            class="form-select"
            style={{ width: '100px', flex: 'none' }}
            aria-label="프로토콜"
            value={proto}
            onChange={(e) => setProto(e.currentTarget.value)}
          >
            <option value="tcp">tcp</option>
            <option value="udp">udp</option>
          </select>
          <Field placeholder="메모" label="포트 메모" value={memo} onValue={setMemo} />
          <button type="submit" class="btn btn-primary">
            포트 추가
          </button>
        </form>
        <DataTable
          columns={PORT_COLUMNS}
          rows={ports}
          error={portsRead.failure}
          empty="항목 없음"
          row={(p, i) => (
            <tr key={`${i}:${p.port}/${p.proto}`}>
              <td class="font-mono">{String(p.port)}</td>
              <td>{p.proto}</td>
              <td>{p.note === '' ? '-' : p.note}</td>
              <td class="text-muted nowrap">{formatTime(p.created_at)}</td>
              <td class="row-actions r">
                <button type="button" class="btn btn-danger btn-sm" onClick={() => removePort(p)}>
                  삭제
                </button>
              </td>
            </tr>
          )}
        />
        <p class="panel-note">{TEXTS.fwHint}</p>
      </div>
      {policy.length > 0 ? (
        <div class="panel">
          <SectionHead title="자동 차단 정책" />
          {policy.map(([k, v]) => (
            <div class="kv-row" key={k}>
              <span class="kv-k">{k}</span>
              <span class="kv-v">{v}</span>
            </div>
          ))}
          <p class="panel-note">정책 값은 조회만 가능합니다. 변경은 웹 패널 설정을 사용하세요.</p>
        </div>
      ) : null}
    </>
  );
}
