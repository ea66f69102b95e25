// Launches Debian's Chromium through Playwright, serves the built interface
// and opens it with the scripted bridge.
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { startServer } from './server.js';
import { installFakeBridge } from './fake_bridge.js';
import { fleetReplies } from './fixtures.js';

export const RESULTS = fileURLToPath(new URL('../../test-results', import.meta.url));

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Answers of an empty backend; a test overrides what it needs.
export const EMPTY_BACKEND = {
  list_profiles: { reply: [] },
  get_active_profile: { reply: null },
  fleet_statuses: { reply: [] },
  poll_fleet: { reply: [] },
};

export async function startBrowser() {
  // Playwright gives every launch a fresh, empty user-data-dir of its own.
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
  });
  const server = await startServer();
  return {
    browser,
    server,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// One browser for all the tests of a file: the returned object is filled
// with what startBrowser gives before the first test and closed after the last.
export function useBrowser() {
  const env = {};
  beforeAll(async () => {
    Object.assign(env, await startBrowser());
  });
  afterAll(async () => {
    await env.close?.();
  });
  return env;
}

// Opens the interface in a new browser context. `replies` maps command names
// to answers ({reply}, {reject}, {hold}, {delay}, or a list of them for
// successive calls). With `fakeClock` the page runs on Playwright's clock from
// its start (time flows until the test pauses or runs it). Returns the page
// and the problems it reported.
export async function openApp(
  env,
  { replies = {}, viewport, colorScheme = 'dark', storage, fakeClock = false } = {},
) {
  const context = await env.browser.newContext({
    viewport: viewport ?? { width: 1280, height: 800 },
    colorScheme,
    locale: 'ko-KR',
    timezoneId: 'Asia/Seoul',
  });
  const problems = [];
  if (storage) {
    await context.addInitScript((entries) => {
      if (!sessionStorage.getItem('__seeded')) {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
        sessionStorage.setItem('__seeded', '1');
      }
    }, storage);
  }
  await context.addInitScript(installFakeBridge, { replies: { ...EMPTY_BACKEND, ...replies } });
  const page = await context.newPage();
  if (fakeClock) await page.clock.install();
  page.on('console', (msg) => {
    if (msg.type() === 'error' || /Content Security Policy/i.test(msg.text())) {
      problems.push(msg.text());
    }
  });
  page.on('pageerror', (err) => problems.push(String(err)));
  await page.goto(env.server.url);
  return {
    page,
    context,
    problems,
    calls: () => page.evaluate(() => window.__fake.calls.map(({ cmd, args }) => ({ cmd, args }))),
    commands: () => page.evaluate(() => window.__fake.commands()),
    close: () => context.close(),
  };
}

// Opens the interface (as openApp) once its start-up reads are done: the
// lists, the poll of every server, and the lists again.
export async function openStartedApp(env, options) {
  const app = await openApp(env, options);
  await callsOf(app, 'fleet_statuses', 2);
  return app;
}

// Opens the interface on the fleet of the fixtures, with `extra` answers.
export function openFleet(env, extra = {}, options = {}) {
  return openStartedApp(env, { ...options, replies: { ...fleetReplies(), ...extra } });
}

// Puts the page on Playwright's clock, paused: its timers fire only as the
// test runs the clock (the 5 s step leaves room for a slow install). Effects
// run after the next frame, which a paused clock never brings, so a test
// pauses only once the page has shown what its effects load.
export async function pauseClock(page) {
  const t0 = Date.now();
  await page.clock.install({ time: t0 });
  await page.clock.pauseAt(t0 + 5000);
}

export function screenshotPath(name) {
  mkdirSync(RESULTS, { recursive: true });
  return `${RESULTS}/${name}.png`;
}

// Waits until the page has sent `count` calls of `cmd`; returns their arguments.
export async function callsOf(app, cmd, count = 1) {
  await app.page.waitForFunction(
    ([c, n]) => window.__fake.calls.filter((x) => x.cmd === c).length >= n,
    [cmd, count],
  );
  const all = await app.calls();
  return all.filter((c) => c.cmd === cmd).map((c) => c.args);
}

// The text of the toast of `kind` once one is shown. It is found and read in
// one step: a toast is gone 3.2 s after it came.
export function toastOf(app, kind) {
  return app.page.locator(`.toast.toast-${kind}`).textContent();
}
