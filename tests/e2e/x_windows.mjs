// The program's dialogs as the X server sees them, through the X tools
// (xdotool, xprop): found by their title among the windows of one process,
// then closed from the keyboard as a user would.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

const run = promisify(execFile);

// The ids of the shown windows of process `pid` whose title is exactly `title`.
async function shownWindows(pid, title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  try {
    // --all: every condition must hold (xdotool's default is any of them,
    // which would find the windows of other programs with the same title).
    const { stdout } = await run('xdotool', [
      'search',
      '--all',
      '--onlyvisible',
      '--pid',
      String(pid),
      '--name',
      pattern,
    ]);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool ends with status 1 when it finds none
  }
}

async function isDialog(id) {
  try {
    const { stdout } = await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']);
    return stdout.includes('_NET_WM_WINDOW_TYPE_DIALOG');
  } catch {
    return false; // gone meanwhile
  }
}

// Waits until the only shown window of `pid` titled `title` is a dialog
// (the program hides its other windows first); its id. The default bounds
// a hang: a start on a busy machine takes many seconds.
export async function waitForDialog(pid, title, timeoutMs = 60000) {
  const until = Date.now() + timeoutMs;
  let seen = [];
  while (Date.now() < until) {
    seen = await shownWindows(pid, title);
    if (seen.length === 1 && (await isDialog(seen[0]))) return seen[0];
    await sleep(100);
  }
  throw new Error(`no dialog titled "${title}" (windows shown: ${seen.join(', ') || 'none'})`);
}

export async function dialogShown(pid, title) {
  return (await shownWindows(pid, title)).length > 0;
}

// Presses Return in the dialog (its default button). The key goes to the
// window that has the focus, which a window of another test on the same
// display may take meanwhile: tried again until the dialog is gone.
export async function closeDialog(pid, id, title, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    try {
      await run('xdotool', ['windowfocus', '--sync', id, 'key', '--clearmodifiers', 'Return']);
    } catch {
      // the window went away
    }
    for (let i = 0; i < 10; i++) {
      if (!(await shownWindows(pid, title)).includes(id)) return;
      await sleep(100);
    }
  }
  throw new Error(`the dialog ${id} did not close`);
}
