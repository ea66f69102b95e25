// One running copy of the real program per data folder: a later start on the
// same folder brings the running window to the front and ends with status 0
// without reading the profile file; copies on other data folders run side by
// side, and a copy that was killed stops no later start. A folder held by a
// process that does not answer is reported; another user's lock stops
// nothing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { describe, test } from 'node:test';

import { WebDriverSession, waitFor } from './webdriver.mjs';
import { hasDisplay, runToEnd, sessionEnv, storedProfile, tempHome } from './helpers.mjs';
import { closeDialog, waitForDialog } from './x_windows.mjs';

const program = process.env.TORVEK_DESKTOP;

const dataFolder = (home) => join(home, '.local/share/dev.torvekpanel.desktop');

const profile = (id, label) => storedProfile(id, label, 9);

// A copy of the program started without a driver; `ended` resolves with its
// exit code and signal.
function startCopy(t, env) {
  const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const started = Date.now();
  const ended = new Promise((resolve) =>
    child.on('exit', (code, signal) =>
      resolve({
        code,
        signal,
        ms: Date.now() - started,
        stderr,
      }),
    ),
  );
  t.after(() => child.kill('SIGKILL'));
  return { child, ended };
}

// What `copy` did within `ms`: its end, or null while it still runs.
async function outcomeWithin(copy, ms) {
  return Promise.race([copy.ended, sleep(ms).then(() => null)]);
}

const fileState = (path) => {
  const { ino, mtimeMs, size } = statSync(path);
  return { ino, mtimeMs, size, bytes: readFileSync(path, 'latin1') };
};

describe(
  'one running copy per data folder',
  { skip: !program ? 'no program' : !hasDisplay && 'no display' },
  () => {
    test('a later start brings the running window forward and ends without reading the profiles', async (t) => {
      const home = tempHome(t);
      const folder = dataFolder(home);
      const file = join(folder, 'profiles.json');
      mkdirSync(folder, { recursive: true });
      writeFileSync(
        file,
        JSON.stringify({ profiles: [profile('p1', '웹 서버')], active_id: 'p1' }),
      );

      const session = await WebDriverSession.start({
        binary: program,
        env: { HOME: home },
        timeoutMs: 60000,
      });
      t.after(() => session.end());
      await waitFor(
        () =>
          session.execute(
            'return document.readyState === "complete" && document.getElementById("root").childElementCount > 0',
          ),
        { what: 'the interface', timeoutMs: 60000 },
      );
      const labels = async () =>
        (await session.evaluate('return window.__TORVEK__.invoke("list_profiles")')).map(
          (p) => p.label,
        );
      assert.deepEqual(await labels(), ['웹 서버']);

      // A copy on another data folder opens its window and takes the focus.
      const other = spawn(program, [], { env: sessionEnv(tempHome(t)), stdio: 'ignore' });
      t.after(() => other.kill('SIGKILL'));
      await waitFor(async () => !(await session.execute('return document.hasFocus()')), {
        what: 'the focus on the other window',
        timeoutMs: 60000,
      });

      // A start that read this file would end with the set-up panic.
      writeFileSync(file, '{"profiles": [');
      const before = fileState(file);
      // It ends by itself at once; loading the program's libraries alone takes
      // seconds on a busy machine, so the bound (for a hang) leaves room for that.
      const later = await runToEnd(program, sessionEnv(home), 60000);
      assert.deepEqual([later.code, later.signal], [0, null], later.stderr);
      assert.equal(later.stderr, '');

      await waitFor(() => session.execute('return document.hasFocus()'), {
        what: 'the running window in front again',
        timeoutMs: 20000,
      });
      assert.deepEqual(fileState(file), before);
      assert.equal(existsSync(join(folder, 'profiles.json.tmp')), false);
      assert.equal(existsSync(join(home, '.local/share/Torvek Desktop')), false, 'no panic.log');

      // The running copy still owns the file: its next save writes what it holds.
      await session.evaluate(`return window.__TORVEK__.invoke('upsert_profile', { args: {
      label: '지사', host: '127.0.0.2', port: 9, useTls: false, trustMode: 'AcceptInvalid',
      token: 'token-b' } })`);
      assert.deepEqual(await labels(), ['웹 서버', '지사']);
      const saved = JSON.parse(readFileSync(file, 'utf8'));
      assert.deepEqual(
        saved.profiles.map((p) => p.label),
        ['웹 서버', '지사'],
      );
      // Written for the user alone, whatever the umask (node's is 022).
      assert.equal(statSync(file).mode & 0o777, 0o600);
      assert.equal(statSync(folder).mode & 0o777, 0o700);
    });

    test('a folder held by a process that does not answer: a dialog, then status 1', async (t) => {
      const home = tempHome(t);
      const folder = dataFolder(home);
      mkdirSync(folder, { recursive: true, mode: 0o700 });
      // A process of the user's that holds the lock and listens nowhere.
      const holder = spawn('flock', ['--nonblock', join(folder, 'instance.lock'), 'sleep', '60'], {
        stdio: 'ignore',
      });
      t.after(() => holder.kill('SIGKILL'));
      const until = Date.now() + 30000; // a bound for a hang: flock starts in milliseconds
      while (!existsSync(join(folder, 'instance.lock')) && Date.now() < until) await sleep(20);
      const copy = startCopy(t, sessionEnv(home));
      const dialog = await waitForDialog(copy.child.pid, 'TORVEK Desktop', 60000);
      const waiting = await outcomeWithin(copy, 0);
      assert.equal(waiting, null, 'the copy waits for the dialog');
      await closeDialog(copy.child.pid, dialog, 'TORVEK Desktop');
      const ended = await copy.ended;
      assert.deepEqual([ended.code, ended.signal], [1, null], ended.stderr);
      assert.equal(
        ended.stderr.split('\n')[0],
        `다른 프로세스가 데이터 폴더를 점유하고 있어 시작할 수 없습니다: ${folder}`,
      );
      assert.ok(ended.ms >= 2000, `tried for 2 s first (${ended.ms} ms)`);
    });

    test(
      "another user's lock on the data folder stops no start",
      {
        skip:
          process.getuid() !== 0 &&
          'needs root: the lock is taken by the nobody account, through setpriv',
      },
      async (t) => {
        const home = tempHome(t);
        const folder = dataFolder(home);
        // Folders others may enter, as useradd and earlier starts left them.
        mkdirSync(folder, { recursive: true });
        for (const path of [home, join(home, '.local'), join(home, '.local/share'), folder])
          chmodSync(path, 0o755);
        const squatter = spawn(
          'setpriv',
          [
            '--reuid=65534',
            '--regid=65534',
            '--clear-groups',
            '--',
            'flock',
            '--nonblock',
            folder,
          ].concat(['sh', '-c', 'echo held; exec sleep 60']),
          { stdio: ['ignore', 'pipe', 'inherit'] },
        );
        t.after(() => squatter.kill('SIGKILL'));
        await new Promise((resolve) => squatter.stdout.once('data', resolve));

        const copy = startCopy(t, sessionEnv(home));
        // An earlier start gave up after 3.5 s and ended with 0, showing nothing.
        assert.equal(await outcomeWithin(copy, 6000), null, 'the copy runs');
        assert.equal(statSync(folder).mode & 0o777, 0o700);
        copy.child.kill('SIGKILL');
        const ended = await copy.ended;
        assert.equal(
          ended.stderr.split('\n')[0],
          `데이터 폴더 ${folder}에 다른 사용자의 접근 권한이 있어 소유자 전용(0700)으로 바꿨습니다`,
        );
      },
    );

    test('two starts at the same moment leave exactly one copy running', async (t) => {
      const env = sessionEnv(tempHome(t));
      const started = Date.now();
      const copies = [startCopy(t, env), startCopy(t, env)];
      // The one that ends does so as soon as it has started (a bound for a
      // hang); the other is watched for 10 s from the start at least.
      const first = await Promise.race([
        ...copies.map((copy, index) => copy.ended.then(() => index)),
        sleep(60000).then(() => null),
      ]);
      assert.notEqual(first, null, 'neither copy ended');
      const ended = await copies[first].ended;
      assert.deepEqual([ended.code, ended.signal, ended.stderr], [0, null, '']);
      const running = copies[1 - first];
      const watch = Math.max(1000, started + 10000 - Date.now());
      assert.equal(await outcomeWithin(running, watch), null, 'the first copy still runs');
    });

    test('copies on different data folders run side by side, and a killed copy stops no later start', async (t) => {
      const home = tempHome(t);
      const envs = [
        sessionEnv(home),
        sessionEnv(tempHome(t)),
        sessionEnv(home, { XDG_DATA_HOME: join(home, 'elsewhere') }),
      ];
      const copies = envs.map((env) => startCopy(t, env));
      const outcomes = await Promise.all(copies.map((copy) => outcomeWithin(copy, 4000)));
      assert.deepEqual(outcomes, [null, null, null], 'all three still run');

      copies[0].child.kill('SIGKILL');
      await copies[0].ended;
      const next = startCopy(t, envs[0]);
      assert.equal(await outcomeWithin(next, 4000), null, 'the next start on that folder runs');
    });
  },
);
