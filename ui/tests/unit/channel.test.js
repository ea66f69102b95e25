// The progress channel and the event subscription against the same scripted
// bridge that the page tests install into the browser.
import { expect, test } from 'vitest';
import { installFakeBridge } from '../page/fake_bridge.js';
import { api, IpcChannel, listen } from '../../src/api.js';

function setup(replies = {}) {
  const target = {};
  installFakeBridge({ replies }, target);
  globalThis.__TORVEK__ = target.__TORVEK__;
  return target.__fake;
}

function open() {
  const fake = setup();
  const seen = [];
  const channel = new IpcChannel((m) => seen.push(m));
  const send = (index, message) => fake.deliver(channel.ref, { index, message });
  const end = (index) => fake.deliver(channel.ref, { index, end: true });
  return { fake, seen, channel, send, end };
}

test('messages are handed over in index order, each once', () => {
  const { seen, send, fake } = open();
  send(2, 'c');
  send(0, 'a');
  expect(seen).toEqual(['a']);
  send(0, 'a again');
  send(1, 'b');
  send(3, 'd');
  expect(seen).toEqual(['a', 'b', 'c', 'd']);
  expect(fake.callbackCount()).toBe(1);
});

test('an early end marker cuts off nothing and releases the callback after the last message', () => {
  const { seen, send, end, fake } = open();
  send(1, 'b');
  end(3);
  expect(fake.callbackCount()).toBe(1);
  send(0, 'a');
  expect(seen).toEqual(['a', 'b']);
  expect(fake.callbackCount()).toBe(1);
  send(2, 'c');
  expect(seen).toEqual(['a', 'b', 'c']);
  expect(fake.callbackCount()).toBe(0);
});

test('an end marker at the next index releases the callback at once', () => {
  const { seen, send, end, fake } = open();
  send(0, 'a');
  end(1);
  expect(seen).toEqual(['a']);
  expect(fake.callbackCount()).toBe(0);
  expect(send(1, 'late')).toBe(false);
});

test('a channel with no handler drops messages, and the handler can be set later', () => {
  const fake = setup();
  const channel = new IpcChannel();
  fake.deliver(channel.ref, { index: 0, message: 'dropped' });
  const seen = [];
  channel.onmessage = (m) => seen.push(m);
  fake.deliver(channel.ref, { index: 1, message: 'kept' });
  expect(seen).toEqual(['kept']);
});

test('downloadBackup sends the channel reference and releases it when refused', async () => {
  const fake = setup({ download_backup: { reject: '프로필을 찾을 수 없습니다' } });
  await expect(api.downloadBackup('p1', 'b 7', () => {})).rejects.toBe('프로필을 찾을 수 없습니다');
  const [call] = fake.calls;
  expect(call.args).toEqual({
    args: { profileId: 'p1', backupId: 'b 7' },
    onProgress: '__CHANNEL__:1',
  });
  expect(fake.callbackCount()).toBe(0);
});

test('listen delivers event payloads until unsubscribed', async () => {
  const fake = setup();
  const payloads = [];
  const stop = await listen('fleet-status', (e) => payloads.push(e.payload));
  fake.emit('fleet-status', { profileId: 'p1', state: 'Connected' });
  await stop();
  fake.emit('fleet-status', { profileId: 'p1', state: 'Error' });
  expect(payloads).toEqual([{ profileId: 'p1', state: 'Connected' }]);
  expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
    ['event|listen', { event: 'fleet-status', target: 'any', handler: 1 }],
    ['event|unlisten', { event: 'fleet-status', eventId: 1 }],
  ]);
  expect(fake.callbackCount()).toBe(0);
});

test('the wrapper leaves undefined keys out of the arguments', async () => {
  const fake = setup({ rpc_call: { reply: 1 }, bulk_whitelist_add: { reply: {} } });
  await api.rpcCall('p1', 'server', 'health');
  await api.rpcCall('p1', 'backup', 'create', { kind: 'cron' }, { timeoutSecs: 900 });
  await api.bulkWhitelistAdd(['p1', 'p2'], undefined, '데스크탑 긴급 복구');
  expect(fake.calls.map((c) => c.json)).toEqual([
    '{"call":{"profileId":"p1","domain":"server","op":"health","args":{}}}',
    '{"call":{"profileId":"p1","domain":"backup","op":"create","args":{"kind":"cron"},"timeoutSecs":900}}',
    '{"args":{"profileIds":["p1","p2"],"note":"데스크탑 긴급 복구"}}',
  ]);
});
