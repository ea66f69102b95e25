// Replies nested far deeper than anything the program reads, in the real
// window: a fleet of three fixture panels, one answering the first "ping"
// with a result 100,000 arrays deep, one answering "server.version" 100,000
// deep and every remote call 10,000 deep, one healthy. The program starts
// on a profile file holding all three, with their tokens in the keyring; it
// stays alive, each deep reply ends its request by the time-out, and the
// healthy panel's card is unaffected.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { WebDriverSession, waitFor } from './webdriver.mjs';
import { fleetCard, hasDisplay, storedProfile, tempHome } from './helpers.mjs';

const program = process.env.TORVEK_DESKTOP;
const fixtureProgram = process.env.TORVEK_FIXTURE_SERVER;
const run = promisify(execFile);

// The program's reply time-out of the first "ping" and of each poll request.
const replyTimeout = /^RPC 오류: 응답 시간 초과\(30초\)/;
// How long the test waits for what that time-out ends: a bound for a hang,
// five times the 30 s, as the page may begin its polls late on a busy machine.
const afterTheTimeOutMs = 150000;

// One fixture process serving one panel per group of options; resolves with
// the child and each panel's port, once all listen.
function startPanels(groups) {
  const args = groups.flatMap((group, i) => (i === 0 ? group : ['--next', ...group]));
  return new Promise((resolve, reject) => {
    const child = spawn(fixtureProgram, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.on('error', reject);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (!output.includes('ready\n')) return;
      const lines = output.split('\n').slice(0, groups.length);
      resolve({ child, ports: lines.map((line) => JSON.parse(line).port) });
    });
  });
}

function storeToken(id, token) {
  return new Promise((resolve, reject) => {
    const child = spawn(
      'secret-tool',
      ['store', `--label=${id}.torvek-desktop`, 'service', 'torvek-desktop', 'username', id],
      { stdio: ['pipe', 'ignore', 'inherit'] },
    );
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`secret-tool ${code}`))));
    child.stdin.end(token);
  });
}

describe(
  'deeply nested replies in the real window',
  {
    skip: !program || !fixtureProgram ? 'no program' : !hasDisplay && 'no display',
  },
  () => {
    const ids = {
      ping: `deep-ping-${process.pid}`,
      version: `deep-version-${process.pid}`,
      healthy: `healthy-${process.pid}`,
    };
    let panels;
    let session;
    let started;

    before(async () => {
      panels = await startPanels([
        ['--token', 'token-ping', '--deep', 'ping=100000'],
        [
          '--token',
          'token-version',
          '--ip',
          '198.51.100.21',
          '--deep',
          'server.version=100000',
          '--deep',
          'call=10000',
        ],
        ['--token', 'token-healthy', '--version', '2.5.1', '--ip', '198.51.100.7'],
      ]);
      const home = tempHome();
      const dataHome = join(home, '.local/share');
      const folder = join(dataHome, 'dev.torvekpanel.desktop');
      mkdirSync(folder, { recursive: true });
      writeFileSync(
        join(folder, 'profiles.json'),
        JSON.stringify(
          {
            profiles: [
              storedProfile(ids.ping, '깊은 핑', panels.ports[0]),
              storedProfile(ids.version, '깊은 버전', panels.ports[1]),
              storedProfile(ids.healthy, '정상', panels.ports[2]),
            ],
            active_id: null,
          },
          null,
          2,
        ),
      );
      await storeToken(ids.ping, 'token-ping');
      await storeToken(ids.version, 'token-version');
      await storeToken(ids.healthy, 'token-healthy');
      started = Date.now();
      session = await WebDriverSession.start({
        binary: program,
        env: { HOME: home, XDG_DATA_HOME: dataHome },
      });
      await waitFor(() => session.execute('return !!document.querySelector(".fleet-grid")'), {
        what: 'the fleet page',
        timeoutMs: 60000,
      });
    });

    after(async () => {
      await session?.end();
      panels?.child.kill('SIGTERM');
      for (const id of Object.values(ids)) {
        await run('secret-tool', ['clear', 'service', 'torvek-desktop', 'username', id]).catch(
          () => {},
        );
      }
    });

    test('the program stays alive and every card shows what its panel did', async () => {
      // A remote call to the panel whose calls are answered too deep, left running.
      await session.execute(
        `
      window.__deepCall = window.__TORVEK__.invoke('rpc_call',
        { call: { profileId: arguments[0], domain: 'server', op: 'version' } })
        .then((value) => ({ resolved: true, value }), (error) => ({ resolved: false, error }));
      window.__samePage = true;`,
        [ids.version],
      );
      await waitFor(async () => (await fleetCard(session, '정상'))?.version === '2.5.1', {
        what: 'the healthy panel polled',
        timeoutMs: 60000,
      });

      // Ten seconds after the start: still the same program and page. The deep
      // "ping" is still awaited (the connection is being made), the panel with
      // the deep version is connected with its poll still waiting.
      await sleep(Math.max(0, started + 10000 - Date.now()));
      assert.equal(await session.execute('return window.__samePage'), true);
      assert.deepEqual(await fleetCard(session, '깊은 핑'), {
        state: '재연결 중',
        version: '-',
        ip: '-',
        error: null,
      });
      assert.equal((await fleetCard(session, '깊은 버전')).state, '연결됨');
      assert.deepEqual(await fleetCard(session, '정상'), {
        state: '연결됨',
        version: '2.5.1',
        ip: '198.51.100.7',
        error: null,
      });

      // The unanswered requests end by their time-outs, as for a reply that never comes.
      const pingCard = await waitFor(
        async () => {
          const card = await fleetCard(session, '깊은 핑');
          return card.state === '오류' && card;
        },
        { what: 'the first ping timed out', timeoutMs: afterTheTimeOutMs },
      );
      assert.match(pingCard.error, replyTimeout);
      const versionCard = await waitFor(
        async () => {
          const card = await fleetCard(session, '깊은 버전');
          return card.ip === '198.51.100.21' && card;
        },
        { what: 'the poll past the version', timeoutMs: afterTheTimeOutMs },
      );
      assert.deepEqual(versionCard, {
        state: '연결됨',
        version: '-',
        ip: '198.51.100.21',
        error: null,
      });
      const outcome = await session.evaluate('return await window.__deepCall');
      assert.equal(outcome.resolved, false);
      assert.match(outcome.error, replyTimeout);

      assert.deepEqual(await fleetCard(session, '정상'), {
        state: '연결됨',
        version: '2.5.1',
        ip: '198.51.100.7',
        error: null,
      });
      assert.equal(await session.execute('return window.__samePage'), true);
      assert.doesNotMatch(session.log(), /panic|Segmentation/);
    });
  },
);
