// Helpers of the real-window tests: the programs under test, a private
// HOME per run, and starting a program directly to watch how it ends.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';

export const hasDisplay = Boolean(process.env.DISPLAY);
export const artifacts = process.env.TORVEK_E2E_ARTIFACTS || join(tmpdir(), 'torvek-e2e');
mkdirSync(artifacts, { recursive: true });

// The homes given to a test (`t`), removed once every test of the file has
// ended, and so every program that a test's own end stops (its `after`
// hooks run first to last, the home's before the program's). Retried: the
// web view's helper processes may still write their last cache files for
// a moment after the program has ended.
const homes = [];
after(() => {
  for (const home of homes) rmSync(home, { recursive: true, force: true, maxRetries: 10 });
});

export function tempHome(t) {
  const home = mkdtempSync(join(tmpdir(), 'torvek-e2e-home-'));
  if (t) homes.push(home);
  return home;
}

// Runs `binary` with exactly `env` (plus nothing inherited) until it ends or
// `timeoutMs` passes (a bound for a hang: a start on a busy machine takes
// many seconds); resolves with its exit code, signal and output.
export function runToEnd(binary, env, timeoutMs = 120000, cwd = undefined) {
  return startToEnd(binary, env, timeoutMs, cwd).ended;
}

// The same, started: its process id at once, and `ended`, which resolves as
// runToEnd does.
export function startToEnd(binary, env, timeoutMs = 120000, cwd = undefined) {
  const child = spawn(binary, [], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const ended = new Promise((resolve) => {
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => {
      stdout += c;
    });
    child.stderr.on('data', (c) => {
      stderr += c;
    });
    const started = Date.now();
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr, ms: Date.now() - started });
    });
  });
  return { pid: child.pid, ended };
}

// The environment of a desktop session with its own HOME.
export function sessionEnv(home, extra = {}) {
  const env = { HOME: home, PATH: process.env.PATH };
  for (const name of ['DISPLAY', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  return { ...env, ...extra };
}

// A profile as profiles.json stores it: plain WebSocket to `host`, any certificate accepted.
export function storedProfile(id, label, port, host = '127.0.0.1') {
  return {
    id,
    label,
    host,
    port,
    useTls: false,
    trustMode: 'AcceptInvalid',
    certSha256: null,
    tags: [],
    createdAt: '2024-03-01T09:00:00Z',
    updatedAt: '2024-03-01T09:00:00Z',
    lastSeenAt: null,
    lastStatus: null,
  };
}

// The fleet card titled `label` as the user reads it, or null.
export function fleetCard(session, label) {
  return session.execute(
    `
    const card = [...document.querySelectorAll('.fleet-card')]
      .find((c) => c.querySelector('.fleet-card-title')?.textContent === arguments[0]);
    if (!card) return null;
    const rows = Object.fromEntries([...card.querySelectorAll('.fleet-row')]
      .map((r) => [r.firstElementChild?.textContent, r.lastElementChild?.textContent]));
    return { state: card.querySelector('.badge, [class*="badge"]')?.textContent?.trim(),
             version: rows['버전'], ip: rows['내 IP'],
             error: card.querySelector('.error-text')?.textContent ?? null };`,
    [label],
  );
}
