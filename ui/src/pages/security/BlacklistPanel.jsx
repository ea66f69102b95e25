// The blacklist tab: blocked addresses by pages of 50 with search, manual
// blocks with a duration, releases, and the blocked /24 ranges.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { api } from '../../api.js';
import {
  asker,
  changer,
  DataTable,
  errorText,
  Field,
  formatExpiry,
  formatTime,
  PagerBar,
  RefreshButton,
  SectionHead,
  StatItem,
  useConfirm,
  useServerRead,
  useToast,
} from '../../shared/index.js';
import {
  BLACKLIST_PER,
  blacklistOf,
  blockArgs,
  confirmations,
  DURATIONS,
  netsOf,
  overviewValue,
  pageCount,
  RANGE_LIMIT,
} from './rules.js';

const orDash = (v) => (v === undefined || v === null || v === '' ? '-' : String(v));

const RANGE_COLUMNS = ['대역', '호스트 수', '사유', '출처'];
const ADDRESS_COLUMNS = ['IP', '사유', '출처', '시각', '만료', ''];

function RangesPanel({ nets, netsError }) {
  let body;
  if (netsError) body = <p class="panel-note error-text sec-note-error">{netsError}</p>;
  else if (nets.length === 0) body = <p class="panel-note">집계된 대역이 없습니다.</p>;
  else {
    body = (
      <DataTable
        columns={RANGE_COLUMNS}
        rows={nets.slice(0, RANGE_LIMIT)}
        row={(n, i) => (
          <tr key={i}>
            <td class="font-mono">{orDash(n.cidr)}</td>
            <td>{orDash(n.hosts)}</td>
            <td>{orDash(n.reason)}</td>
            <td>{orDash(n.source)}</td>
          </tr>
        )}
      />
    );
  }
  return (
    <div class="panel">
      <SectionHead
        title="장기 차단 대역 (/24 집계)"
        count={`${nets.length}개`}
        failed={netsError !== null}
      />
      {body}
    </div>
  );
}

const NO_ADDRESSES = { rows: [], total: 0 };

export function BlacklistPanel({ profile }) {
  const onToast = useToast();
  const [page, setPage] = useState(1);
  const [ipField, setIpField] = useState('');
  const [reason, setReason] = useState('');
  const [duration, setDuration] = useState(0);
  const [search, setSearch] = useState('');
  const [query, setQuery] = useState('');
  const [nets, setNets] = useState([]);
  const [netsError, setNetsError] = useState(null);
  const [overview, setOverview] = useState(null);
  const call = useCallback(
    (domain, op, args) => api.rpcCall(profile.id, domain, op, args),
    [profile.id],
  );
  const ask = asker(useConfirm());
  const change = changer(onToast);

  // The addresses are read again for every page and query; only the newest
  // read shows its reply (a fast pager click or a new search may overtake an
  // older one).
  const addresses = useServerRead(
    () => call('network', 'blacklist', { page, per: BLACKLIST_PER, q: query }).then(blacklistOf),
    NO_ADDRESSES,
    [page, query],
  );
  const { rows, total } = addresses.data;
  const addressesFailed = addresses.failure !== null;
  const loadAddresses = addresses.reload;

  const loadRanges = useCallback(async () => {
    try {
      setNets(netsOf(await call('network', 'bl_nets', {})));
      setNetsError(null);
    } catch (e) {
      setNets([]);
      setNetsError(errorText(e));
    }
  }, [call]);

  const loadOverview = useCallback(async () => {
    try {
      setOverview(await call('security', 'overview', {}));
    } catch {
      setOverview(null);
    }
  }, [call]);

  useEffect(() => {
    loadRanges();
    loadOverview();
  }, [loadRanges, loadOverview]);

  const refresh = () => {
    loadAddresses();
    loadRanges();
    loadOverview();
  };

  const runSearch = (e) => {
    e?.preventDefault();
    setPage(1);
    setQuery(search.trim());
  };

  const clearSearch = () => {
    setSearch('');
    setQuery('');
    setPage(1);
  };

  const block = (e) => {
    e?.preventDefault();
    if (ipField.trim() === '') {
      onToast('IP를 입력하세요', 'info');
      return;
    }
    const typed = { ip: ipField, reason, duration };
    ask(confirmations.block(typed.ip), () =>
      change(
        // "expires" counts from the moment of "확인".
        () =>
          call('blacklist', 'add', blockArgs(typed.ip, typed.reason, typed.duration, Date.now())),
        '차단했습니다',
        async () => {
          setIpField('');
          setReason('');
          await loadAddresses();
          await loadOverview();
        },
      ),
    );
  };

  const release = (ip) =>
    ask(confirmations.release(ip), () =>
      change(
        () => call('blacklist', 'remove', { ip }),
        '해제했습니다',
        async () => {
          await loadAddresses();
          await loadRanges();
          await loadOverview();
        },
      ),
    );

  const pages = pageCount(total);

  return (
    <>
      <div class="toolbar">
        <RefreshButton onClick={refresh} />
      </div>
      {overview ? (
        <div class="statbar">
          <StatItem k="차단 IP 총계" tone="danger">
            {overviewValue(overview, 'blacklist_count', addressesFailed ? '-' : String(total))}
          </StatItem>
          <StatItem k="최근 24시간 차단" tone="danger">
            {overviewValue(overview, 'bans_24h')}
          </StatItem>
          <StatItem k="화이트리스트">{overviewValue(overview, 'whitelist_count')}</StatItem>
        </div>
      ) : null}
      <div class="panel">
        <SectionHead title="블랙리스트 IP" count={String(total)} failed={addressesFailed} />
        <form class="inline-form" onSubmit={block}>
          <Field
            class="form-input font-mono"
            placeholder="차단할 IP 주소"
            label="차단할 IP 주소"
            value={ipField}
            onValue={setIpField}
          />
          <Field
            placeholder="차단 사유 (선택)"
            label="차단 사유"
            value={reason}
            onValue={setReason}
          />
          <select
            class="form-select"
            style={{ width: '140px', flex: 'none' }}
            title="차단 유지 기간"
            aria-label="차단 유지 기간"
            value={String(duration)}
            onChange={(e) => setDuration(Number(e.currentTarget.value))}
          >
            {DURATIONS.map((d) => (
              <option key={d.minutes} value={String(d.minutes)}>
                {d.label}
              </option>
            ))}
          </select>
          <button type="submit" class="btn btn-danger">
            수동 차단
          </button>
        </form>
        <form class="inline-form" onSubmit={runSearch}>
          <Field
            placeholder="IP · 사유 · 출처 검색"
            label="블랙리스트 검색"
            value={search}
            onValue={setSearch}
          />
          <button type="submit" class="btn btn-ghost">
            검색
          </button>
          <button type="button" class="btn btn-ghost" onClick={clearSearch}>
            검색 초기화
          </button>
        </form>
        <DataTable
          columns={ADDRESS_COLUMNS}
          rows={rows}
          error={addresses.failure}
          empty={query ? `'${query}' 검색 결과가 없습니다.` : '차단된 IP가 없습니다.'}
          row={(r, i) => (
            <tr key={`${i}:${r.ip}`}>
              <td class="font-mono">{orDash(r.ip)}</td>
              <td>{orDash(r.reason)}</td>
              <td>{orDash(r.source)}</td>
              <td class="text-muted nowrap">{formatTime(r.created_at)}</td>
              <td>
                <span class="badge muted">{formatExpiry(r.expires_at)}</span>
              </td>
              <td class="row-actions r">
                <button
                  type="button"
                  class="btn btn-ghost btn-sm"
                  onClick={() => release(String(r.ip))}
                >
                  해제
                </button>
              </td>
            </tr>
          )}
        />
        {pages > 1 ? (
          <PagerBar
            at={`${page} / ${pages}`}
            prevDisabled={page <= 1}
            nextDisabled={page >= pages}
            onPrev={() => setPage(page - 1)}
            onNext={() => setPage(page + 1)}
          />
        ) : null}
      </div>
      <RangesPanel nets={nets} netsError={netsError} />
    </>
  );
}
