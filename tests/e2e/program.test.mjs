// The real program: its window on the embedded interface, driven through
// WebKitWebDriver, and its start-up failures as a process.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { WebDriverSession, waitFor } from './webdriver.mjs';
import { artifacts, hasDisplay, runToEnd, tempHome } from './helpers.mjs';

const program = process.env.TORVEK_DESKTOP;

describe(
  "the program's window",
  { skip: !program ? 'no program' : !hasDisplay && 'no display' },
  () => {
    let session;

    before(async () => {
      session = await WebDriverSession.start({ binary: program, env: { HOME: tempHome() } });
      await waitFor(
        () =>
          session.execute(
            'return document.readyState === "complete" && document.getElementById("root").childElementCount > 0',
          ),
        { what: 'the interface', timeoutMs: 60000 },
      );
    });
    after(async () => {
      await session?.end();
    });

    test("opens the embedded page at its size and answers the page's commands", async () => {
      assert.equal(await session.url(), 'torvek://app/index.html');
      assert.equal(await session.title(), 'TORVEK Desktop');
      assert.deepEqual(
        await session.execute('return [window.innerWidth, window.innerHeight]'),
        [1280, 800],
      );
      // A call that the dispatcher answers itself, whatever the handlers do.
      const rejection = await session.evaluate(`
      try { await window.__TORVEK__.invoke('probe_server_cert', { host: 'x', port: 70000 }); }
      catch (error) { return error; }`);
      assert.match(rejection, /^invalid args `port` for command `probe_server_cert`: /);
      const subscription = await session.evaluate(`
      const handler = window.__TORVEK__.registerCallback(() => {});
      return window.__TORVEK__.invoke('event|listen', { event: 'fleet-status', target: 'any', handler });`);
      assert.equal(typeof subscription, 'number');
      await session.screenshot(join(artifacts, 'program-window.png'));
    });

    test('cannot be made smaller than 960 x 640', async () => {
      await session.setWindowRect({ width: 500, height: 300 }).catch(() => {});
      const rect = await waitFor(
        async () => {
          const r = await session.windowRect();
          return r.width !== 1280 || r.height !== 800 ? r : null;
        },
        { timeoutMs: 20000, what: 'a resize' },
      ).catch(() => session.windowRect());
      assert.deepEqual([rect.width, rect.height], [960, 640]);
      await session.setWindowRect({ width: 1280, height: 800 }).catch(() => {});
    });
  },
);

describe('the program as a process', { skip: !program && 'no program' }, () => {
  const report =
    /^panic: (panicked at [^\n]*startup\.cpp:\d+:\d+:\nerror while running the application: Init\("[^"\n]+"\))\n$/;

  test("a failed start is a panic on standard error and in panic.log, the last run's only", async (t) => {
    const home = tempHome(t);
    const log = join(home, '.local/share/Torvek Desktop/panic.log');
    for (let run = 0; run < 2; run++) {
      const ended = await runToEnd(program, { HOME: home, PATH: process.env.PATH });
      assert.equal(ended.signal, 'SIGABRT', ended.stderr);
      const match = ended.stderr.match(report);
      assert.ok(match, ended.stderr);
      assert.equal(readFileSync(log, 'utf8'), match[1]);
      assert.deepEqual(readdirSync(join(home, '.local/share/Torvek Desktop')), ['panic.log']);
    }
  });

  test('without a resolvable data folder only standard error hears of it', async (t) => {
    const cwd = mkdtempSync(join(tmpdir(), 'torvek-e2e-cwd-'));
    t.after(() => rmSync(cwd, { recursive: true, force: true }));
    const ended = await runToEnd(program, { PATH: process.env.PATH }, 30000, cwd);
    assert.equal(ended.signal, 'SIGABRT', ended.stderr);
    assert.match(ended.stderr, report);
    assert.deepEqual(readdirSync(cwd), []);
  });
});
