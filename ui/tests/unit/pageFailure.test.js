import { expect, test } from 'vitest';
import { failureText } from '../../src/app/PageBoundary.jsx';

test("a failed page's report text: an error's kind and message, else the thrown value, never a throw", () => {
  for (const [thrown, text] of [
    [
      new TypeError('Cannot read properties of undefined'),
      'TypeError: Cannot read properties of undefined',
    ],
    ['텍스트 오류', '텍스트 오류'],
    [{ message: '메시지' }, '메시지'],
    [42, '42'],
    // A value that cannot be turned into text at all.
    [{ toString: 'no text' }, '알 수 없는 오류'],
    [Object.create(null), '알 수 없는 오류'],
  ]) {
    expect(failureText(thrown)).toBe(text);
  }
});
