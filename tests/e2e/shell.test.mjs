// The shell in a real window: a test program with its own pages and test
// commands, driven through WebKitWebDriver under the session's display.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { WebDriverSession, waitFor } from './webdriver.mjs';
import { artifacts, hasDisplay, runToEnd, sessionEnv, tempHome } from './helpers.mjs';

const host = process.env.TORVEK_SHELL_HOST;
const skip = !host ? 'TORVEK_SHELL_HOST is not set' : !hasDisplay ? 'no display' : false;

// The text the host answers and emits for "tricky" (see shell_test_host.cpp).
const TRICKY =
  "</script><script>window.pwned=1</script>\"'); window.pwned=2; ('\\ \u2028|\u2029 " +
  '${window.pwned=3} `x` 한글';

describe('the shell in a real window', { skip }, () => {
  let session;
  let home;

  before(async () => {
    home = tempHome();
    session = await WebDriverSession.start({ binary: host, env: { HOME: home } });
    await session.setTimeouts({ script: 15000 });
    await waitFor(() => session.execute('return document.readyState === "complete"'), {
      what: 'the test page',
      timeoutMs: 60000,
    });
  });
  after(async () => {
    await session?.end();
  });

  const page = (body, args) => session.evaluate(body, args);

  test('the page loads from the shell scheme with its hashed inline script run', async () => {
    assert.equal(await session.url(), 'torvek://app/index.html');
    assert.equal(await session.title(), 'Shell test page');
    assert.equal(await session.text(await session.find('#title')), '셸 시험 페이지');
    assert.equal(await session.execute('return window.inlineRan'), true);
    // The bridge cannot be replaced or changed by the page.
    assert.deepEqual(
      await page(`
      const before = window.__TORVEK__;
      try { window.__TORVEK__ = {}; } catch (e) {}
      try { window.__TORVEK__.invoke = null; } catch (e) {}
      return [window.__TORVEK__ === before, Object.isFrozen(before), typeof before.invoke];`),
      [true, true, 'function'],
    );
    // The set-up hook ran before the page's first command and its state is managed.
    assert.equal(await page('return window.__TORVEK__.invoke("state")'), 'set up');
    await session.screenshot(join(artifacts, 'shell-host.png'));
  });

  test('clicking and typing reach the page and the command answers', async () => {
    const field = await session.find('#text');
    await session.clear(field);
    await session.type(field, '안녕 "세계"');
    await session.click(await session.find('#send'));
    const out = await session.find('#out');
    assert.equal(await waitFor(() => session.text(out), { what: 'the echo' }), '안녕 "세계"');
  });

  test('a command resolves with its JSON reply and a failure rejects with its text', async () => {
    assert.deepEqual(
      await page('return window.__TORVEK__.invoke("echo", {n: 1.5, list: [null, true, "x"]})'),
      { n: 1.5, list: [null, true, 'x'] },
    );
    assert.deepEqual(await page('return window.__TORVEK__.invoke("echo")'), {});
    const rejected = (cmd, args) =>
      page(`
      try { await window.__TORVEK__.invoke(${JSON.stringify(cmd)}, ${args ?? '{}'}); return 'resolved'; }
      catch (error) { return error; }`);
    assert.equal(await rejected('fail'), '실패했습니다: 시험');
    assert.equal(await rejected('nope'), 'Command nope not found');
    assert.equal(await rejected('Echo'), 'Command Echo not found');
    assert.equal(await rejected('echo', '[1]'), 'the arguments of command echo must be an object');
  });

  test('channel messages arrive in order with their indices, the reply after the last one', async () => {
    const { messages, ends, seenAtReply, reply } = await page(`
      const T = window.__TORVEK__;
      const messages = [], ends = [];
      let seenAtReply = -1;
      let finish;
      const ended = new Promise((resolve) => { finish = resolve; });
      const id = T.registerCallback((delivery) => {
        if (delivery.end) { ends.push(delivery); T.unregisterCallback(id); finish(); }
        else messages.push(delivery);
      });
      const reply = await T.invoke('stream', { onProgress: T.channelRef(id), count: 200 })
        .then((value) => { seenAtReply = messages.length; return value; });
      await ended;
      return { messages, ends, seenAtReply, reply };`);
    assert.deepEqual(reply, { sent: 200 });
    assert.equal(messages.length, 200);
    messages.forEach((delivery, i) => assert.deepEqual(delivery, { index: i, message: { n: i } }));
    assert.equal(seenAtReply, 200, 'the reply overtook channel messages');
    assert.deepEqual(ends, [{ index: 200, end: true }]);
    assert.equal(await page('return window.__TORVEK__.channelRef(7)'), '__TORVEK_CHANNEL__:7');
  });

  test('an event reaches its subscriber until it unsubscribes', async () => {
    const result = await page(`
      const T = window.__TORVEK__;
      const got = [];
      const handler = T.registerCallback((event) => got.push(event));
      const eventId = await T.invoke('event|listen', { event: 'test-event', target: 'any', handler });
      await T.invoke('emit', { event: 'test-event', payload: { profileId: 'p1', n: 1 } });
      await T.invoke('emit', { event: 'other-event', payload: 2 });
      const first = got.slice();
      await T.invoke('event|unlisten', { event: 'test-event', eventId });
      // An emit's reply follows its deliveries: nothing can still be on its way.
      await T.invoke('emit', { event: 'test-event', payload: { n: 2 } });
      return { eventId, first, after: got.length };`);
    assert.equal(typeof result.eventId, 'number');
    assert.deepEqual(result.first, [
      { event: 'test-event', id: result.eventId, payload: { profileId: 'p1', n: 1 } },
    ]);
    assert.equal(result.after, 1);
  });

  test('built-in commands other than the granted ones are refused', async () => {
    const refused = await page(`
      const out = [];
      for (const cmd of ['event|emit', 'window|close', 'event|']) {
        try { await window.__TORVEK__.invoke(cmd, { event: 'x' }); out.push('resolved'); }
        catch (error) { out.push(error); }
      }
      return out;`);
    assert.deepEqual(refused, [
      'Command event|emit not allowed on window main',
      'Command window|close not allowed on window main',
      'Command event| not allowed on window main',
    ]);
  });

  test('values with script syntax arrive unchanged and run nothing', async () => {
    const result = await page(`
      const T = window.__TORVEK__;
      const got = [];
      const handler = T.registerCallback((event) => got.push(event.payload));
      const eventId = await T.invoke('event|listen', { event: 'tricky', handler });
      const reply = await T.invoke('tricky');
      const echoed = await T.invoke('echo', { text: reply });
      await T.invoke('event|unlisten', { event: 'tricky', eventId });
      return { reply, echoed: echoed.text, got, pwned: typeof window.pwned };`);
    assert.equal(result.reply, TRICKY);
    assert.equal(result.echoed, TRICKY);
    assert.deepEqual(result.got, [TRICKY]);
    assert.equal(result.pwned, 'undefined');
  });

  test('navigation to another origin and new windows are refused', async (t) => {
    // A real page on loopback that would load if the shell let the view go there.
    const requests = [];
    const server = createServer((request, response) => {
      requests.push(request.url);
      response.end('<!doctype html><title>elsewhere</title>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    t.after(() => server.close());
    const elsewhere = `http://127.0.0.1:${server.address().port}`;
    const result = await page(
      `
      const [elsewhere] = args;
      const opened = window.open(elsewhere + '/popup');
      const frame = document.createElement('iframe');
      frame.src = elsewhere + '/frame';
      document.body.appendChild(frame);
      location.href = elsewhere + '/top';
      await new Promise((resolve) => setTimeout(resolve, 1000));
      return { opened: opened === null, href: location.href };`,
      [elsewhere],
    );
    assert.deepEqual(result, { opened: true, href: 'torvek://app/index.html' });
    assert.equal(await session.url(), 'torvek://app/index.html');
    assert.deepEqual(requests, []);
    await session.setTimeouts({ pageLoad: 1500 });
    await session.navigate(elsewhere + '/driver').catch(() => {});
    // Back to the driver's own limit, a bound for a hang: a later reload on a
    // busy machine takes more than 1.5 s.
    await session.setTimeouts({ pageLoad: 300000 });
    assert.equal(await session.url(), 'torvek://app/index.html');
    assert.deepEqual(requests, []);
  });

  test("the page's permission requests and downloads are refused", async () => {
    const result = await page(`
      const notification = await Notification.requestPermission();
      const geolocation = await new Promise((resolve) =>
        navigator.geolocation.getCurrentPosition(() => resolve('granted'), (e) => resolve(e.code)));
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(['data'], { type: 'application/octet-stream' }));
      link.download = 'refused.bin';
      document.body.appendChild(link);
      link.click();
      await new Promise((resolve) => setTimeout(resolve, 700));
      return { notification, geolocation };`);
    assert.equal(result.notification, 'denied');
    assert.equal(result.geolocation, 1); // PERMISSION_DENIED
    const downloads = join(home, 'Downloads');
    assert.deepEqual(existsSync(downloads) ? readdirSync(downloads) : [], []);
  });

  test('an inline script whose hash does not match is blocked', async () => {
    await session.navigate('torvek://app/tampered.html');
    await waitFor(() => session.execute('return document.readyState === "complete"'));
    assert.equal(await session.text(await session.find('#body')), 'tampered');
    assert.equal(await session.execute('return window.inlineRan === undefined'), true);
    // The bridge is the shell's own script and is still there.
    assert.equal(
      await page('return await window.__TORVEK__.invoke("echo", {a: 2})').then((r) => r.a),
      2,
    );
    await session.navigate('torvek://app/');
    await waitFor(() => session.execute('return window.inlineRan === true'));
  });

  test('a reload starts a new page whose calls are answered', async () => {
    await session.refresh();
    await waitFor(() => session.execute('return document.readyState === "complete"'));
    assert.deepEqual(await page('return window.__TORVEK__.invoke("echo", {after: "reload"})'), {
      after: 'reload',
    });
  });
});

describe('the shell as a process', { skip }, () => {
  test('closing the window ends the process with status 0 while work is still running', async (t) => {
    const home = tempHome(t);
    const run = await runToEnd(host, sessionEnv(home, { TORVEK_TEST_CLOSE_AFTER_MS: '1500' }));
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.code, 0, run.stderr);
  });

  test('a failing set-up hook is a panic: standard error and panic.log', async (t) => {
    const home = tempHome(t);
    const run = await runToEnd(host, sessionEnv(home, { TORVEK_TEST_SETUP_FAILS: '1' }));
    assert.equal(run.signal, 'SIGABRT');
    const match = run.stderr.match(/^panic: (panicked at [^\n]*startup\.cpp:\d+:\d+:\n(.*))\n$/m);
    assert.ok(match, run.stderr);
    assert.equal(
      match[2],
      'Failed to setup app: error encountered during setup hook: 저장소 오류: 시험',
    );
    const log = readFileSync(join(home, '.local/share/Torvek Desktop/panic.log'), 'utf8');
    assert.equal(log, match[1]);
  });
});
