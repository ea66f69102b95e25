// The processes page: search, protected processes, a signal sent only after
// the confirmation dialog, and the listeners.
import { expect, test } from 'vitest';
import { pauseClock, screenshotPath, toastOf, useBrowser } from './harness.js';
import { openServerPage, rpcOf, rpcRoutes, shoot, tableTexts } from './serverPage.js';
import { PROCESSES } from './serverFixtures.js';
import { RELOAD_AFTER_KILL_MS } from '../../src/pages/processes/processRows.js';

const env = useBrowser();

const procTable = (page) => page.locator('.panel').nth(0).locator('.data-table');
const rowOf = (page, name) => procTable(page).locator('tbody tr', { hasText: name });

test('rows, listeners, search by any case and by pid, protected pids, screenshots', async () => {
  const app = await openServerPage(env, '프로세스', { 'process.list': { reply: PROCESSES } });
  const page = app.page;
  expect(await rpcOf(app, 'process.list')).toEqual([
    { profileId: 'p1', domain: 'process', op: 'list', args: {} },
  ]);
  await rowOf(page, 'mysqld').waitFor();
  const rows = await tableTexts(procTable(page));
  expect(rows[4]).toEqual([
    '1203',
    'mysql',
    'mysqld',
    'S',
    '393.0 MB',
    `${PROCESSES.processes[4].command.slice(0, 80)}…`,
    '종료',
  ]);
  expect(await rowOf(page, 'mysqld').locator('td').nth(5).getAttribute('title')).toBe(
    PROCESSES.processes[4].command,
  );
  expect(await page.locator('.panel').nth(0).locator('.section-head .badge').textContent()).toBe(
    '6',
  );
  expect(await tableTexts(page.locator('.panel').nth(1).locator('.data-table'))).toEqual([
    ['tcp', '0.0.0.0', '22', 'sshd', '예'],
    ['tcp', '127.0.0.1', '3306', 'mysqld', '아니오'],
    ['tcp6', '::', '443', 'nginx', '예'],
  ]);
  for (const name of ['swapper', 'systemd']) {
    const button = rowOf(page, name).getByRole('button', { name: '종료' });
    expect(await button.isDisabled()).toBe(true);
    expect(await button.getAttribute('title')).toBe('보호된 시스템 프로세스는 종료할 수 없습니다');
  }
  expect(await rowOf(page, 'sshd').getByRole('button').getAttribute('title')).toBe(
    'SIGTERM (정상 종료 요청) 전송',
  );
  await shoot(app, 'processes', { small: true });

  const search = page.getByRole('searchbox', { name: '프로세스 검색' });
  const names = async () => (await tableTexts(procTable(page))).map((r) => r[2]);
  await search.fill('ROOT');
  await expect.poll(names).toEqual(['swapper', 'systemd', 'sshd']);
  await search.fill('12');
  await expect.poll(names).toEqual(['sshd', 'mysqld']);
  await search.fill('  없는이름 ');
  await expect
    .poll(() => tableTexts(procTable(page)))
    .toEqual([["'없는이름' 검색 결과가 없습니다."]]);
  expect(await page.locator('.panel').nth(0).locator('.section-head .badge').textContent()).toBe(
    '6',
  );
  expect(app.problems).toEqual([]);
  await app.close();
});

test('a signal asks first; after 확인 it sends process.kill, marks the row, and reloads', async () => {
  const app = await openServerPage(env, '프로세스', {
    'process.list': { reply: PROCESSES },
    'process.kill': [{ hold: true }, { reject: '프로세스를 찾을 수 없습니다' }],
  });
  const page = app.page;
  await rowOf(page, 'nginx').waitFor();
  await page.locator('#proc-signal').selectOption('9');
  expect(await rowOf(page, 'nginx').getByRole('button').getAttribute('title')).toBe(
    'SIGKILL (강제 종료) 전송',
  );
  await rowOf(page, 'nginx').getByRole('button', { name: '종료' }).click();
  const dialog = page.getByRole('dialog', { name: '프로세스 종료' });
  expect(await dialog.locator('.modal-body').textContent()).toBe(
    'nginx (PID 845) 에 SIGKILL (강제 종료) 를 보냅니다. SIGKILL 은 정리 절차 없이 즉시 중단시켜 데이터가 손실될 수 있습니다.',
  );
  await page.screenshot({ path: screenshotPath('processes-confirm-dark') });
  // Cancelling sends nothing.
  await dialog.getByRole('button', { name: '취소' }).click();
  expect(await rpcRoutes(app)).not.toContain('process.kill');

  // The signal chosen when the dialog opened is the one sent.
  await page.locator('#proc-signal').selectOption('1');
  await rowOf(page, 'nginx').getByRole('button', { name: '종료' }).click();
  await page.locator('#proc-signal').selectOption('15');
  await dialog.getByRole('button', { name: '확인' }).click();
  expect(await page.locator('.modal').count()).toBe(0);
  expect(await rpcOf(app, 'process.kill')).toEqual([
    { profileId: 'p1', domain: 'process', op: 'kill', args: { pid: 845, signal: 1 } },
  ]);
  await expect.poll(() => rowOf(page, 'nginx').getByRole('button').textContent()).toBe('전송 중…');
  expect(await rowOf(page, 'sshd').getByRole('button').isDisabled()).toBe(true);
  await page.evaluate(() =>
    window.__fake.release('rpc_call:process.kill', { reply: { ok: true } }),
  );
  expect(await toastOf(app, 'ok')).toBe('PID 845 에 1 시그널을 보냈습니다');
  expect(await rowOf(page, 'sshd').getByRole('button').isDisabled()).toBe(false);
  await rpcOf(app, 'process.list', 2);

  // A refused signal: its text as a toast, no reload, even long after the
  // delay of the reload that follows a sent one (on the page's own clock).
  await page.clock.install();
  await rowOf(page, 'sshd').getByRole('button', { name: '종료' }).click();
  await dialog.getByRole('button', { name: '확인' }).click();
  expect(await toastOf(app, 'bad')).toBe('프로세스를 찾을 수 없습니다');
  await page.clock.runFor(10 * RELOAD_AFTER_KILL_MS);
  expect((await rpcRoutes(app)).filter((r) => r === 'process.list')).toHaveLength(2);
  await app.close();
});

test('more than 300 matches: the first 300 and a note with the number of matches', async () => {
  const processes = Array.from({ length: 320 }, (_, i) => ({
    pid: 1000 + i,
    user: 'app',
    name: `worker-${i}`,
    state: 'S',
    memory_bytes: 1024 * i,
    command: 'worker',
  }));
  const app = await openServerPage(env, '프로세스', { 'process.list': { reply: { processes } } });
  const page = app.page;
  await rowOf(page, 'worker-0').waitFor();
  expect(await procTable(page).locator('tbody tr').count()).toBe(300);
  expect(await page.locator('.panel').nth(0).locator('.panel-note').textContent()).toBe(
    '검색 결과 320건 중 상위 300건만 표시합니다. 검색어로 범위를 좁히세요.',
  );
  expect(await tableTexts(page.locator('.panel').nth(1).locator('.data-table'))).toEqual([
    ['리스너가 없습니다.'],
  ]);
  await app.close();
});

const badges = (page) =>
  page.locator('.section-head .badge').evaluateAll((b) => b.map((x) => x.textContent));

test("a signal answered {ok: false} is refused: the server's text, no reload", async () => {
  const app = await openServerPage(env, '프로세스', {
    'process.list': { reply: PROCESSES },
    'process.kill': { reply: { ok: false, error: 'RPC 오류: 권한이 없습니다' } },
  });
  const page = app.page;
  await page.clock.install();
  await rowOf(page, 'sshd').getByRole('button', { name: '종료' }).click();
  await page.getByRole('dialog').getByRole('button', { name: '확인' }).click();
  expect(await toastOf(app, 'bad')).toBe('RPC 오류: 권한이 없습니다');
  expect(await page.locator('.toast-ok').count()).toBe(0);
  await page.clock.runFor(10 * RELOAD_AFTER_KILL_MS);
  expect((await rpcRoutes(app)).filter((r) => r === 'process.list')).toHaveLength(1);
  expect(await rowOf(page, 'sshd').getByRole('button').textContent()).toBe('종료');
  await app.close();
});

test('a failed read: the error panel; read again, the counts read "-" until it succeeds', async () => {
  const app = await openServerPage(env, '프로세스', {
    'process.list': [{ reject: '연결 오류: 시간 초과' }, { hold: true }],
  });
  const page = app.page;
  expect(await toastOf(app, 'bad')).toBe('연결 오류: 시간 초과');
  expect(await page.locator('.page-content .panel .error-text').textContent()).toBe(
    '연결 오류: 시간 초과',
  );
  expect(await page.getByText('프로세스가 없습니다.').count()).toBe(0);
  await page.locator('.page-head').getByRole('button', { name: '새로고침' }).click();
  await rpcOf(app, 'process.list', 2);
  await expect.poll(() => badges(page)).toEqual(['-', '-']);
  expect(await tableTexts(procTable(page))).toEqual([['불러오는 중…']]);
  await page.evaluate(
    (reply) => window.__fake.release('rpc_call:process.list', { reply }),
    PROCESSES,
  );
  await expect.poll(() => badges(page)).toEqual(['6', '3']);
  await app.close();
});

test('a toast lets a click through to the row button beneath it', async () => {
  const processes = Array.from({ length: 40 }, (_, i) => ({
    pid: 2000 + i,
    user: 'app',
    name: `worker-${i}`,
    state: 'S',
    memory_bytes: 1024,
    command: 'worker',
  }));
  const app = await openServerPage(env, '프로세스', {
    'process.list': { reply: { processes } },
    'process.kill': { reply: { ok: true } },
  });
  const page = app.page;
  await rowOf(page, 'worker-0').waitFor();
  // The toast stays until the test has clicked through it.
  await pauseClock(page);
  const dialog = page.getByRole('dialog', { name: '프로세스 종료' });
  await rowOf(page, 'worker-0').getByRole('button', { name: '종료' }).click();
  await dialog.getByRole('button', { name: '확인' }).click();
  await page.locator('.toast-ok').waitFor();

  // Scroll a row's button under the toast, and find a point that both cover.
  const spot = await page.evaluate(() => {
    const toast = document.querySelector('.toast').getBoundingClientRect();
    const buttons = [...document.querySelectorAll('.data-table tbody button')];
    const button = buttons[buttons.length - 8];
    const area = button.closest('.page-content');
    const before = button.getBoundingClientRect();
    area.scrollTop += before.top + before.height / 2 - (toast.top + toast.height / 2);
    const b = button.getBoundingClientRect();
    const left = Math.max(b.left, toast.left);
    const right = Math.min(b.right, toast.right);
    const top = Math.max(b.top, toast.top);
    const bottom = Math.min(b.bottom, toast.bottom);
    return {
      x: (left + right) / 2,
      y: (top + bottom) / 2,
      overlaps: left < right && top < bottom,
      name: button.closest('tr').children[2].textContent,
    };
  });
  expect(spot.overlaps).toBe(true);
  expect(await page.locator('.toast').count()).toBe(1);
  await page.screenshot({ path: screenshotPath('processes-toast-over-row-dark') });
  await page.mouse.click(spot.x, spot.y);
  await dialog.waitFor();
  expect(await dialog.locator('.modal-body').textContent()).toContain(`${spot.name} (PID`);
  await app.close();
});
