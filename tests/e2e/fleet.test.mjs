// The fleet end to end: the real program in its window, the real backend and
// keyring, and two fixture panels on loopback. A server is added through the
// form, shows what its panel reports, changes state when its panel goes
// away, opens, and is deleted together with its token.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { WebDriverSession, waitFor } from './webdriver.mjs';
import { artifacts, fleetCard, hasDisplay, tempHome } from './helpers.mjs';

const program = process.env.TORVEK_DESKTOP;
const fixtureProgram = process.env.TORVEK_FIXTURE_SERVER;
const run = promisify(execFile);

// Starts one fixture panel; resolves once it listens, with its port.
function startPanel({ version, ip, token }) {
  return new Promise((resolve, reject) => {
    const child = spawn(fixtureProgram, ['--version', version, '--ip', ip, '--token', token], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let output = '';
    child.on('error', reject);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (!output.includes('ready\n')) return;
      const server = JSON.parse(output.split('\n')[0]);
      resolve({ child, port: server.port, version, ip, token });
    });
  });
}

function stopPanel(panel) {
  if (panel.child.exitCode !== null) return Promise.resolve();
  const ended = new Promise((resolve) => panel.child.once('exit', resolve));
  panel.child.kill('SIGTERM');
  return ended;
}

async function storedToken(id) {
  try {
    const { stdout } = await run('secret-tool', [
      'lookup',
      'service',
      'torvek-desktop',
      'username',
      id,
    ]);
    return stdout;
  } catch {
    return null; // secret-tool exits with 1 when nothing is stored
  }
}

describe(
  'the fleet in the real window',
  {
    skip: !program || !fixtureProgram ? 'no program' : !hasDisplay && 'no display',
  },
  () => {
    let session;
    const panels = [];

    // Clicks the button whose text is `label`, inside `scope` (a CSS selector
    // of one element, or a card found by its title).
    const clickButton = (label, { card, scope = 'body' } = {}) =>
      session
        .execute(
          `
    const [label, card, scope] = arguments;
    let root = document.querySelector(scope);
    if (card) root = [...document.querySelectorAll('.fleet-card')]
      .find((c) => c.querySelector('.fleet-card-title')?.textContent === card);
    const button = root && [...root.querySelectorAll('button')]
      .find((b) => b.textContent.trim() === label && !b.disabled);
    if (!button) return false;
    button.click();
    return true;`,
          [label, card ?? null, scope],
        )
        .then((clicked) => {
          assert.ok(clicked, `button ${label}`);
        });

    // The card of `label` as the user reads it.
    const card = (label) => fleetCard(session, label);

    const typeInto = async (selector, text) => {
      const field = await session.find(selector);
      await session.clear(field);
      await session.type(field, text);
    };

    async function addServer(label, panel) {
      await clickButton('서버 추가', { scope: '.page-head' });
      await waitFor(() => session.execute('return !!document.getElementById("server-label")'), {
        what: 'the server form',
      });
      await typeInto('#server-label', label);
      await typeInto('#server-host', '127.0.0.1');
      await typeInto('#server-port', String(panel.port));
      await session.execute(`
      const tls = document.getElementById('server-tls');
      tls.value = '0';
      tls.dispatchEvent(new Event('change', { bubbles: true }));`);
      await typeInto('#server-token', panel.token);
      await clickButton('저장', { scope: '.panel' });
      await waitFor(async () => (await card(label))?.state === '연결됨', {
        what: `${label} connected`,
        timeoutMs: 60000,
      });
    }

    before(async () => {
      panels.push(await startPanel({ version: '2.5.1', ip: '198.51.100.7', token: 'token-one' }));
      panels.push(await startPanel({ version: '3.0.0', ip: '198.51.100.8', token: 'token-two' }));
      session = await WebDriverSession.start({ binary: program, env: { HOME: tempHome() } });
      await waitFor(() => session.execute('return !!document.querySelector(".page-head")'), {
        what: 'the fleet page',
        timeoutMs: 60000,
      });
    });

    after(async () => {
      await session?.end();
      await Promise.all(panels.map(stopPanel));
    });

    test('a server added through the form shows what its panel reports', async () => {
      await addServer('본사-1', panels[0]);
      await addServer('지사-2', panels[1]);
      await waitFor(async () => (await card('본사-1')).version === '2.5.1', {
        what: 'the polled version',
        timeoutMs: 60000,
      });
      assert.deepEqual(await card('본사-1'), {
        state: '연결됨',
        version: '2.5.1',
        ip: '198.51.100.7',
        error: null,
      });
      assert.deepEqual(await card('지사-2'), {
        state: '연결됨',
        version: '3.0.0',
        ip: '198.51.100.8',
        error: null,
      });
      const profiles = await session.evaluate('return window.__TORVEK__.invoke("list_profiles")');
      for (const [index, profile] of profiles.entries()) {
        assert.equal(await storedToken(profile.id), panels[index].token);
      }
    });

    test('each theme of the fleet page', async () => {
      for (const theme of ['dark', 'light']) {
        const current = await session.execute('return document.documentElement.dataset.theme');
        if (current !== theme)
          await session.execute('document.querySelector(".topbar .icon-btn").click()');
        await waitFor(
          async () =>
            (await session.execute('return document.documentElement.dataset.theme')) === theme,
          { what: theme },
        );
        await new Promise((resolve) => setTimeout(resolve, 800)); // let the theme's transition end
        await session.screenshot(join(artifacts, `fleet-${theme}-1280x800.png`));
        await session.setWindowRect({ width: 960, height: 640 });
        await waitFor(async () => (await session.execute('return window.innerWidth')) === 960, {
          what: 'the smallest window',
        });
        await new Promise((resolve) => setTimeout(resolve, 300));
        await session.screenshot(join(artifacts, `fleet-${theme}-960x640.png`));
        await session.setWindowRect({ width: 1280, height: 800 });
        await waitFor(async () => (await session.execute('return window.innerWidth')) === 1280, {
          what: 'the first size again',
        });
      }
    });

    test('a panel that goes away shows as an error after a refresh', async () => {
      await stopPanel(panels[0]);
      await clickButton('새로고침', { scope: '.topbar' });
      await waitFor(async () => (await card('본사-1')).state === '오류', {
        what: 'the error state',
        timeoutMs: 60000,
      });
      const gone = await card('본사-1');
      assert.match(gone.error, /^연결 실패: /);
      assert.equal((await card('지사-2')).state, '연결됨');
    });

    test('opening a server switches the sidebar to its pages, and back', async () => {
      await clickButton('열기', { card: '지사-2' });
      await waitFor(
        async () =>
          (await session.execute(
            'return document.querySelector(".nav-group-label-server")?.textContent',
          )) === '지사-2',
        { what: 'the server sidebar' },
      );
      const groups = await session.execute(
        'return [...document.querySelectorAll(".nav-group-label")].map((g) => g.textContent)',
      );
      assert.deepEqual(groups, ['지사-2', '호스팅', '감시', '운영']);
      await clickButton('메인으로', { scope: '.topbar' });
      await waitFor(() => session.execute('return !!document.querySelector(".fleet-grid")'), {
        what: 'the fleet page again',
      });
    });

    test('deleting a server also deletes its token', async () => {
      const profiles = await session.evaluate('return window.__TORVEK__.invoke("list_profiles")');
      const first = profiles.find((p) => p.label === '본사-1');
      await clickButton('삭제', { card: '본사-1' });
      await clickButton('확인', { scope: '.modal' });
      await waitFor(async () => (await card('본사-1')) === null, { what: 'the card gone' });
      assert.equal(await storedToken(first.id), null);
      const left = await session.evaluate('return window.__TORVEK__.invoke("list_profiles")');
      assert.deepEqual(
        left.map((p) => p.label),
        ['지사-2'],
      );
    });
  },
);
