// The real program's set-up on a prepared data folder: a profile file that
// cannot be read ends the process through the panic path, and a first start
// creates the data folder without writing into it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { describe, test } from 'node:test';

import { hasDisplay, runToEnd, sessionEnv, storedProfile, tempHome } from './helpers.mjs';

const program = process.env.TORVEK_DESKTOP;

// A data home with the program's data folder in it, prepared by `fill`.
function prepare(t, fill) {
  const home = tempHome(t);
  const dataHome = join(home, 'data');
  const folder = join(dataHome, 'dev.torvekpanel.desktop');
  mkdirSync(folder, { recursive: true });
  fill(folder);
  return { home, dataHome, folder };
}

// The folder's entries but the web view's own data folder, which the shell
// keeps there (the page's local storage).
function entries(folder) {
  return readdirSync(folder)
    .filter((name) => name !== 'webview')
    .sort();
}

function document(host, port) {
  return JSON.stringify(
    { profiles: [storedProfile('p1', '웹 서버', port, host)], active_id: 'p1' },
    null,
    2,
  );
}

describe(
  'set-up of the real program',
  { skip: !program ? 'no program' : !hasDisplay && 'no display' },
  () => {
    const report = (text) =>
      new RegExp(
        '^panic: (panicked at [^\\n]*startup\\.cpp:\\d+:\\d+:\\n' +
          'Failed to setup app: error encountered during setup hook: 저장소 오류: ' +
          text +
          ')\\n$',
      );

    const fatal = [
      [
        'a directory named profiles.json',
        (folder) => mkdirSync(join(folder, 'profiles.json')),
        'Is a directory \\(os error 21\\)',
      ],
      [
        'bytes that are not UTF-8',
        (folder) =>
          writeFileSync(
            join(folder, 'profiles.json'),
            Buffer.from('{"profiles": [], "active_id": "\xff"}', 'latin1'),
          ),
        'stream did not contain valid UTF-8',
      ],
      [
        'a corrupt profile file beside a valid temporary file',
        (folder) => {
          writeFileSync(join(folder, 'profiles.json'), '{"profiles": [');
          writeFileSync(join(folder, 'profiles.json.tmp'), document('127.0.0.1', 9));
        },
        'EOF while parsing a list at line 1 column 14',
      ],
    ];
    for (const [what, fill, text] of fatal) {
      test(`${what} ends the process with the set-up panic`, async (t) => {
        const { home, dataHome, folder } = prepare(t, fill);
        const before = entries(folder);
        const ended = await runToEnd(program, sessionEnv(home, { XDG_DATA_HOME: dataHome }));
        assert.equal(ended.signal, 'SIGABRT', ended.stderr);
        const match = ended.stderr.match(report(text));
        assert.ok(match, ended.stderr);
        assert.equal(readFileSync(join(dataHome, 'Torvek Desktop', 'panic.log'), 'utf8'), match[1]);
        assert.deepEqual(entries(folder), before); // nothing touched
      });
    }

    test('a first start creates the data folder and writes nothing into it', async (t) => {
      // Registered first, so that it runs before the home is removed: the
      // running program still writes into it.
      let run;
      t.after(() => run?.kill('SIGKILL'));
      const home = tempHome(t);
      const dataHome = join(home, 'data');
      run = spawn(program, [], {
        env: sessionEnv(home, { XDG_DATA_HOME: dataHome }),
        stdio: 'ignore',
      });
      const folder = join(dataHome, 'dev.torvekpanel.desktop');
      for (let i = 0; i < 200 && !existsSync(folder); i++) await sleep(50);
      await sleep(2000); // set-up is long done, and the page has made its first calls
      assert.equal(run.exitCode, null, 'the program is still running');
      assert.deepEqual(entries(folder), []);
    });

    test('an unfinished first save is set aside and the program starts with no profiles', async (t) => {
      // Registered first, so that it runs before the home is removed.
      let run;
      t.after(() => run?.kill('SIGKILL'));
      const unfinished = document('127.0.0.1', 9).slice(0, 120);
      const { home, dataHome, folder } = prepare(t, (folder) =>
        writeFileSync(join(folder, 'profiles.json.tmp'), unfinished),
      );
      run = spawn(program, [], {
        env: sessionEnv(home, { XDG_DATA_HOME: dataHome }),
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let stderr = '';
      run.stderr.on('data', (chunk) => {
        stderr += chunk;
      });
      const broken = join(folder, 'profiles.json.tmp.broken');
      for (let i = 0; i < 200 && !existsSync(broken); i++) await sleep(50);
      await sleep(2000); // set-up is long done, and the page has made its first calls
      assert.equal(run.exitCode, null, stderr);
      assert.equal(readFileSync(broken, 'utf8'), unfinished);
      assert.deepEqual(entries(folder), ['profiles.json.tmp.broken']);
      assert.ok(stderr.includes(broken), stderr);
    });
  },
);
