import { describe, expect, test } from 'vitest';
import { changer, refusalOf } from '../../src/shared/ask.js';

describe('refusalOf', () => {
  test.each([
    [{ ok: false, error: '포트가 이미 열려 있습니다' }, '포트가 이미 열려 있습니다'],
    [{ ok: false }, '알 수 없는 오류'],
    [{ ok: false, error: '' }, '알 수 없는 오류'],
    [{ ok: false, error: 42 }, '알 수 없는 오류'],
    [{ ok: true }, null],
    [{ ok: 0, error: 'x' }, null],
    [{ deleted: 3 }, null],
    [null, null],
    [undefined, null],
    [[{ ok: false }], null],
    ['ok', null],
  ])('%j -> %j', (reply, text) => expect(refusalOf(reply)).toBe(text));
});

describe('changer', () => {
  const run = async (reply, success = '추가했습니다') => {
    const toasts = [];
    const after = [];
    const change = changer((message, kind) => toasts.push([message, kind]));
    const made = await change(
      () => (reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply)),
      success,
      (r) => after.push(r),
    );
    return { made, toasts, after };
  };

  test('a made change says so and runs what follows with the reply', async () => {
    expect(await run({ ok: true })).toEqual({
      made: true,
      toasts: [['추가했습니다', 'ok']],
      after: [{ ok: true }],
    });
    const pruned = await run({ deleted: 4 }, (r) => `${r.deleted}건 삭제했습니다`);
    expect(pruned.toasts).toEqual([['4건 삭제했습니다', 'ok']]);
  });

  test('a rejection and a reply {ok: false} are both refusals: a bad toast and nothing after', async () => {
    expect(await run(new Error('연결 실패'))).toEqual({
      made: false,
      toasts: [['연결 실패', 'bad']],
      after: [],
    });
    expect(await run({ ok: false, error: '권한이 없습니다' })).toEqual({
      made: false,
      toasts: [['권한이 없습니다', 'bad']],
      after: [],
    });
    expect((await run({ ok: false })).toasts).toEqual([['알 수 없는 오류', 'bad']]);
  });
});
