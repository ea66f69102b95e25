// The real program's set-up on a prepared data folder: a profile file that
// cannot be read ends the process through the panic path after a dialog
// that the user sees, and a first start creates the data folder, private to
// its user, without writing profiles into it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { describe, test } from 'node:test';

import { hasDisplay, sessionEnv, startToEnd, storedProfile, tempHome } from './helpers.mjs';
import { closeDialog, dialogShown, waitForDialog } from './x_windows.mjs';

const program = process.env.TORVEK_DESKTOP;

// A data home with the program's data folder in it, prepared by `fill`.
function prepare(t, fill) {
  const home = tempHome(t);
  const dataHome = join(home, 'data');
  const folder = join(dataHome, 'dev.torvekpanel.desktop');
  mkdirSync(folder, { recursive: true, mode: 0o700 }); // as the program makes it
  fill(folder);
  return { home, dataHome, folder };
}

// The program's own files in the data folder besides the profiles: the
// single-copy lock and, without $XDG_RUNTIME_DIR, the wake-up channel.
const ownFile = (name) => name === 'instance.lock' || /^torvek-[0-9a-f]{16}\.sock$/.test(name);

// The folder's entries but the program's own files and the web view's data
// folder, which the shell keeps there (the page's local storage).
function entries(folder) {
  return readdirSync(folder)
    .filter((name) => name !== 'webview' && !ownFile(name))
    .sort();
}

const modeOf = (path) => statSync(path).mode & 0o777;

// Until `path` exists, or a bound for a hang: a start under a sanitizer on a
// busy machine takes seconds.
async function appears(path) {
  const until = Date.now() + 60000;
  while (!existsSync(path) && Date.now() < until) await sleep(50);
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
    const body = (text) =>
      '(panicked at [^\\n]*startup\\.cpp:\\d+:\\d+:\\n' +
      'Failed to setup app: error encountered during setup hook: 저장소 오류: ' +
      text +
      ')';
    const report = (text) => new RegExp(`^panic: ${body(text)}\\n$`);
    const logged = (text) => new RegExp(`^${body(text)}$`);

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
      [
        'a profile file that an editor saved with a byte-order mark',
        (folder) =>
          writeFileSync(join(folder, 'profiles.json'), '\ufeff' + document('127.0.0.1', 9)),
        'expected value at line 1 column 1',
      ],
      [
        'a truncated profile file',
        (folder) =>
          writeFileSync(join(folder, 'profiles.json'), document('127.0.0.1', 9).slice(0, 100)),
        'EOF while parsing [a-z ]+ at line \\d+ column \\d+',
      ],
    ];
    // The file the program could not read, byte for byte, or its kind.
    const snapshot = (path) =>
      statSync(path).isDirectory() ? 'a directory' : readFileSync(path).toString('hex');

    for (const [what, fill, text] of fatal) {
      test(`${what}: the set-up panic, then a dialog; the file stays as it was`, async (t) => {
        const { home, dataHome, folder } = prepare(t, fill);
        const before = entries(folder);
        const file = join(folder, 'profiles.json');
        const bytes = snapshot(file);
        const run = startToEnd(program, sessionEnv(home, { XDG_DATA_HOME: dataHome }));
        const dialog = await waitForDialog(run.pid, 'TORVEK Desktop');
        // The report is written before the dialog shows.
        const log = join(dataHome, 'Torvek Desktop', 'panic.log');
        assert.match(readFileSync(log, 'utf8'), logged(text), 'panic.log before the dialog closes');
        await closeDialog(run.pid, dialog, 'TORVEK Desktop');
        const ended = await run.ended;
        assert.equal(ended.signal, 'SIGABRT', ended.stderr);
        const reported = ended.stderr.match(report(text));
        assert.ok(reported, ended.stderr);
        assert.equal(readFileSync(log, 'utf8'), reported[1]);
        assert.deepEqual(entries(folder), before); // nothing added or taken away
        assert.equal(snapshot(file), bytes);
        assert.equal(await dialogShown(run.pid, 'TORVEK Desktop'), false);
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
      await appears(folder);
      await sleep(2000); // set-up is long done, and the page has made its first calls
      assert.equal(run.exitCode, null, 'the program is still running');
      assert.deepEqual(entries(folder), []);
      // Only the user may enter the folder, lock it or ask the copy running there.
      const own = readdirSync(folder).filter(ownFile).sort();
      assert.equal(own.length, 2, own.join(', '));
      assert.deepEqual(
        [folder, ...own.map((name) => join(folder, name))].map(modeOf),
        [0o700, 0o600, 0o600],
      );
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
      await appears(broken);
      await sleep(2000); // set-up is long done, and the page has made its first calls
      assert.equal(run.exitCode, null, stderr);
      assert.equal(readFileSync(broken, 'utf8'), unfinished);
      assert.deepEqual(entries(folder), ['profiles.json.tmp.broken']);
      assert.ok(stderr.includes(broken), stderr);
    });
  },
);
