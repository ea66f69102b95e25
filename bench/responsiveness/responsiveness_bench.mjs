// How long the user's actions take in the real window while the fleet poll
// runs, against the same actions with the poller idle (the reference). The
// fleet: one server that answers at once, a few that answer slowly, and
// every other profile on a port that refuses connections; every profile has
// a token in the keyring. Each pair is one run of the program, busy first,
// then idle: a round every second from the moment the bridge exists (the
// page's first render and its poll of every server come in that time),
// then rounds back to back once no status has changed for longer than a
// slow server's poll. A round's actions, each timed in the page from the
// call to its answer through the bridge: list_profiles, an add
// (upsert_profile with a token), an edit, the opening of the answering
// server (set_active_profile, get_active_profile, poll_profile) and the
// delete of the added profile. What counts is the longest wait: reported
// per action, for each pair the slowest busy and the slowest idle time (and
// both medians), over the pairs the median and spread of the slowest busy
// time and of each pair's ratio slowest busy / slowest idle, never a
// best-of.
//
//   scripts/session node bench/responsiveness/responsiveness_bench.mjs
//       [--profiles 1000,10000] [--pairs 3] [--busy-rounds 15] [--rounds 5]
//       [--slow 4] [--delay-ms 1500] [--program build/torvek-desktop]
//       [--fixture build/tests/torvek-fixture-server]
//
// (under scripts/session: the tokens go to the session's in-memory keyring
// collection, stored once per profile count.)
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { WebDriverSession, waitFor } from '../../tests/e2e/webdriver.mjs';
import { storedProfile } from '../../tests/e2e/helpers.mjs';
import { readOptions } from '../options.mjs';

const top = resolve(import.meta.dirname, '../..');
const options = readOptions({
  profiles: '1000,10000',
  pairs: 3,
  'busy-rounds': 15,
  rounds: 5,
  slow: 4,
  'delay-ms': 1500,
  program: join(top, 'build/torvek-desktop'),
  fixture: join(top, 'build/tests/torvek-fixture-server'),
});

const kToken = 'bench-token';
const kActions = ['list', 'add', 'edit', 'open', 'delete'];

// A fixture server; resolves with its child and port.
function startServer(args) {
  return new Promise((done, fail) => {
    const child = spawn(options.fixture, ['--token', kToken, ...args], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let output = '';
    child.on('error', fail);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('ready\n')) done({ child, port: JSON.parse(output.split('\n')[0]).port });
    });
  });
}

// A loopback port that nothing listens on: connections are refused.
async function refusingPort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

const idOf = (i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;

// Tokens for profiles `from` to `to` - 1, in the session collection (kept in
// memory: the login keyring would be rewritten on disk for every item),
// eight stores at a time.
async function storeTokens(from, to) {
  let next = from;
  const worker = async () => {
    while (next < to) {
      const id = idOf(next++);
      await new Promise((done, fail) => {
        const child = spawn('secret-tool', [
          'store',
          '--collection=session',
          `--label=${id}.torvek-desktop`,
          'service',
          'torvek-desktop',
          'username',
          id,
        ]);
        child.on('error', fail);
        child.on('exit', (code) => (code === 0 ? done() : fail(new Error(`secret-tool: ${code}`))));
        child.stdin.end(kToken);
      });
    }
  };
  await Promise.all(Array.from({ length: 8 }, worker));
}

// Profile 0 answers at once; the slow ones are spread over the list, so
// that the poll meets one now and then; every other one is refused.
function fleet(count, ports) {
  const slowEvery = Math.max(1, Math.floor(count / (options.slow + 1)));
  const profiles = [];
  for (let i = 0; i < count; i++) {
    const slow = i > 0 && i % slowEvery === 0 && i / slowEvery <= options.slow;
    const port = i === 0 ? ports.prompt : slow ? ports.slow : ports.refusing;
    profiles.push(storedProfile(idOf(i), `server-${i}`, port));
  }
  return profiles;
}

// The page's side: each action timed from the call to its answer, in ms.
const roundScript = `
  const [promptId, host, port] = args;
  const invoke = window.__TORVEK__.invoke;
  const timed = async (body) => { const t = performance.now(); await body(); return performance.now() - t; };
  const form = { label: 'bench', host, port, useTls: false, trustMode: 'AcceptInvalid', token: 'x' };
  const times = {};
  let added;
  times.list = await timed(() => invoke('list_profiles'));
  times.add = await timed(async () => { added = await invoke('upsert_profile', { args: form }); });
  times.edit = await timed(() =>
    invoke('upsert_profile', { args: { ...form, id: added.id, label: 'bench 2', token: null } }));
  times.open = await timed(async () => {
    await invoke('set_active_profile', { id: promptId });
    await invoke('get_active_profile');
    const status = await invoke('poll_profile', { id: promptId });
    if (status.state !== 'Connected') throw new Error('the answering server: ' + JSON.stringify(status));
  });
  times.delete = await timed(() => invoke('delete_profile', { id: added.id }));
  return times;`;

// Counts the page's "fleet-status" events, to see when the poller is idle.
const watchScript = `
  window.__benchEvents = 0;
  const handler = window.__TORVEK__.registerCallback(() => { window.__benchEvents++; });
  await window.__TORVEK__.invoke('event|listen', { event: 'fleet-status', target: 'any', handler });`;

// `count` rounds, one starting every `everyMs` (at once when the one before
// took longer).
async function rounds(session, promptId, ports, count, everyMs) {
  const all = [];
  for (let i = 0; i < count; i++) {
    const started = Date.now();
    all.push(await session.evaluate(roundScript, [promptId, '127.0.0.1', ports.refusing]));
    await sleep(Math.max(0, everyMs - (Date.now() - started)));
  }
  return all;
}

// Waits until no status has changed for `quietMs`.
async function untilIdle(session, quietMs, timeoutMs) {
  const until = Date.now() + timeoutMs;
  let last = await session.execute('return window.__benchEvents');
  let since = Date.now();
  while (Date.now() < until) {
    await sleep(250);
    const now = await session.execute('return window.__benchEvents');
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) {
      return;
    }
  }
  throw new Error(`the poll did not end within ${timeoutMs / 1000} s`);
}

// One pair: the program on `profiles`, busy rounds from its start, then
// idle rounds. Per action: the median and the slowest time of each phase.
async function pair(profiles, ports) {
  const home = mkdtempSync(join(tmpdir(), 'torvek-responsive-'));
  const folder = join(home, 'dev.torvekpanel.desktop');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  writeFileSync(join(folder, 'profiles.json'), JSON.stringify({ profiles, active_id: null }));
  const session = await WebDriverSession.start({
    binary: options.program,
    env: { XDG_DATA_HOME: home },
    timeoutMs: 120000,
  });
  try {
    await session.setTimeouts({ script: 600000 });
    await waitFor(() => session.execute('return Boolean(window.__TORVEK__)'), {
      what: 'the bridge',
      timeoutMs: 60000,
      intervalMs: 20,
    });
    await session.evaluate(watchScript);
    const busy = await rounds(session, profiles[0].id, ports, options['busy-rounds'], 1000);
    if ((await session.execute('return window.__benchEvents')) === 0)
      throw new Error('no poll ran while the busy rounds were timed');
    let idle;
    for (;;) {
      // Longer than a slow server's poll, whose requests send no status.
      await untilIdle(session, 5 * options['delay-ms'] + 3000, 3600000);
      const before = await session.execute('return window.__benchEvents');
      idle = await rounds(session, profiles[0].id, ports, options.rounds, 0);
      // The opening of the answering server sends a few statuses itself.
      const during = (await session.execute('return window.__benchEvents')) - before;
      if (during <= 3 * options.rounds) break;
    }
    const of = (runs, action) => runs.map((times) => times[action]);
    return Object.fromEntries(
      kActions.map((action) => [
        action,
        {
          busy: medianOf(of(busy, action)),
          busySlowest: Math.max(...of(busy, action)),
          idle: medianOf(of(idle, action)),
          idleSlowest: Math.max(...of(idle, action)),
        },
      ]),
    );
  } finally {
    await session.end();
    rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  }
}

function medianOf(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const spread = (values, digits) =>
  `${medianOf(values).toFixed(digits)} [${Math.min(...values).toFixed(digits)}–` +
  `${Math.max(...values).toFixed(digits)}]`;

const prompt = await startServer([]);
const slow = await startServer(['--reply-delay-ms', String(options['delay-ms'])]);
const stopServers = () => {
  prompt.child.kill('SIGTERM');
  slow.child.kill('SIGTERM');
};
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    stopServers();
    process.exit(1);
  });
}
const ports = { prompt: prompt.port, slow: slow.port, refusing: await refusingPort() };
try {
  let stored = 0;
  for (const count of options.profiles.split(',').map(Number)) {
    if (count > stored) {
      const started = performance.now();
      await storeTokens(stored, count);
      const took = (performance.now() - started) / 1000;
      console.log(`stored ${count - stored} tokens in ${took.toFixed(0)} s`);
      stored = count;
    }
    const profiles = fleet(count, ports);
    console.log(
      `${count} profiles (${options.slow} answering after ${options['delay-ms']} ms, one at ` +
        `once, the rest refused), ${options.pairs} pairs of ${options['busy-rounds']} busy and ` +
        `${options.rounds} idle rounds`,
    );
    const results = [];
    for (let i = 0; i < options.pairs; i++) {
      results.push(await pair(profiles, ports));
      const line = kActions
        .map((a) => {
          const r = results.at(-1)[a];
          const ms = (value) => value.toFixed(0);
          return `${a} ${ms(r.busySlowest)} (${ms(r.busy)}) / ${ms(r.idleSlowest)} (${ms(r.idle)})`;
        })
        .join(', ');
      console.log(`  pair ${i + 1}, ms slowest (median) busy / idle: ${line}`);
    }
    for (const action of kActions) {
      const slowest = results.map((r) => r[action].busySlowest);
      const idle = results.map((r) => r[action].idleSlowest);
      const ratio = results.map((r) => r[action].busySlowest / r[action].idleSlowest);
      console.log(
        `  ${action}: slowest busy ${spread(slowest, 0)} ms, slowest idle ${spread(idle, 0)} ms, ` +
          `ratio ${spread(ratio, 2)}`,
      );
    }
  }
} finally {
  stopServers();
}
