// Idle CPU of the whole program (its own process and the web view's
// processes) while it polls a fleet of TLS fixture servers in the background,
// against the same program with no servers at all (the reference: what the
// window costs by itself). Runs are taken in turns, a pair at a time; each
// run starts the program on a data folder of its own, waits for the first
// poll to settle, then counts the CPU time of the whole process tree over the
// window. Reported: the share of one core of each, and of the difference,
// as the median and the spread over the pairs.
//
//   scripts/session node bench/idle/idle_bench.mjs [--servers 50] [--seconds 180]
//       [--pairs 5] [--settle 20] [--program build/torvek-desktop]
//       [--fixture build/tests/torvek-fixture-server]
//
// (under scripts/session: the tokens live in the session's keyring.)
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { storedProfile } from '../../tests/e2e/helpers.mjs';
import { readOptions } from '../options.mjs';

const top = resolve(import.meta.dirname, '../..');
const options = readOptions({
  servers: 50,
  seconds: 180,
  pairs: 5,
  settle: 20,
  program: join(top, 'build/torvek-desktop'),
  fixture: join(top, 'build/tests/torvek-fixture-server'),
});

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// The fixture servers, all in one child process; resolves with their ports.
function startServers(count) {
  const args = [];
  for (let i = 0; i < count; ++i)
    args.push(...(i ? ['--next'] : []), '--tls', '--token', `idle-${i}`);
  return new Promise((done, fail) => {
    const child = spawn(options.fixture, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.on('error', fail);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (!output.includes('ready\n')) return;
      const lines = output.split('\n').slice(0, count);
      done({ child, ports: lines.map((line) => JSON.parse(line).port) });
    });
  });
}

function storeToken(id, token) {
  execFileSync(
    'secret-tool',
    ['store', `--label=${id}.torvek-desktop`, 'service', 'torvek-desktop', 'username', id],
    { input: token },
  );
}

function profile(i, port) {
  const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
  return { ...storedProfile(id, `server-${i}`, port), useTls: true };
}

// A data folder holding `profiles`; removed by the caller.
function dataHome(profiles) {
  const home = mkdtempSync(join(tmpdir(), 'torvek-idle-'));
  const folder = join(home, 'dev.torvekpanel.desktop');
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, 'profiles.json'),
    JSON.stringify({ profiles, active_id: null }, null, 2),
  );
  return home;
}

// CPU ticks (user + system) of `pid` and every process below it, by
// program name.
function treeTicks(pid) {
  const children = new Map();
  const processes = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    processes.set(Number(entry), { name, ticks: Number(fields[11]) + Number(fields[12]) });
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const byName = new Map();
  const queue = [pid];
  while (queue.length) {
    const next = queue.pop();
    const found = processes.get(next);
    if (found) byName.set(found.name, (byName.get(found.name) ?? 0) + found.ticks);
    queue.push(...(children.get(next) ?? []));
  }
  return byName;
}

function total(byName) {
  return [...byName.values()].reduce((a, b) => a + b, 0);
}

// How many profiles of the data folder in `home` were seen by a poll.
function seenCount(home) {
  const file = join(home, 'dev.torvekpanel.desktop', 'profiles.json');
  return JSON.parse(readFileSync(file, 'utf8')).profiles.filter((p) => p.lastSeenAt).length;
}

// One run: the program on `profiles`, settled, then measured; the share of
// one core in percent. Fails when a poll did not reach every server.
async function measure(profiles) {
  const home = dataHome(profiles);
  const child = spawn(options.program, [], {
    env: { ...process.env, XDG_DATA_HOME: home },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    await sleep(options.settle * 1000);
    const before = treeTicks(child.pid);
    const started = performance.now();
    await sleep(options.seconds * 1000);
    const after = treeTicks(child.pid);
    const used = total(after) - total(before);
    const elapsed = (performance.now() - started) / 1000;
    if (child.exitCode !== null) throw new Error(`the program ended with ${child.exitCode}`);
    const seen = seenCount(home);
    if (seen !== profiles.length) throw new Error(`polls reached ${seen} of ${profiles.length}`);
    const share = (ticks) => ((100 * ticks) / ticksPerSecond / elapsed).toFixed(3);
    const parts = [...after].map(
      ([name, ticks]) => `${name} ${share(ticks - (before.get(name) ?? 0))}`,
    );
    console.log(`  ${profiles.length} servers: ${parts.join(', ')}`);
    return (100 * used) / ticksPerSecond / elapsed;
  } finally {
    const ended = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    await ended;
    rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  }
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  return `${median.toFixed(3)} % [${sorted[0].toFixed(3)}–${sorted.at(-1).toFixed(3)}]`;
}

const servers = await startServers(options.servers);
try {
  const fleet = servers.ports.map((port, i) => profile(i, port));
  fleet.forEach((p, i) => storeToken(p.id, `idle-${i}`));
  console.log(
    `${options.servers} TLS servers, ${options.pairs} pairs of ${options.seconds} s after ` +
      `${options.settle} s to settle; share of one core, whole process tree`,
  );
  const ours = [];
  const empty = [];
  for (let pair = 0; pair < options.pairs; ++pair) {
    ours.push(await measure(fleet));
    empty.push(await measure([]));
    console.log(
      `pair ${pair + 1}: fleet ${ours.at(-1).toFixed(3)} %, no servers ${empty.at(-1).toFixed(3)} %`,
    );
  }
  console.log(`fleet of ${options.servers}: ${summary(ours)}`);
  console.log(`no servers: ${summary(empty)}`);
  console.log(`difference: ${summary(ours.map((value, i) => value - empty[i]))}`);
} finally {
  servers.child.kill('SIGTERM');
}
