// How a page makes a change that asks first: the confirmation dialog opens
// ("확인" closes it, then runs the change); a refused change shows its text
// and reloads nothing; a made one says so and reloads what it touched.
import { errorText } from './format.js';

const UNKNOWN_ERROR = '알 수 없는 오류';

// `onConfirm(dialog)` opens the dialog {title, body, onYes}; `onConfirm()` closes it.
export function asker(onConfirm) {
  return ({ title, body }, run) =>
    onConfirm({
      title,
      body,
      onYes: () => {
        onConfirm();
        run();
      },
    });
}

// A server may refuse a change in the value of its reply, {ok: false,
// error}: the text of that refusal, or null for a reply that is no refusal.
export function refusalOf(reply) {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) return null;
  if (reply.ok !== false) return null;
  return typeof reply.error === 'string' && reply.error !== '' ? reply.error : UNKNOWN_ERROR;
}

// `change(run, success, after)`: `run()` makes the change and resolves to the
// server's reply; a rejection or a refusal in the reply is shown as a "bad"
// toast and ends there. Otherwise `success` (a text, or a function of the
// reply giving it) is shown as an "ok" toast and `after(reply)` runs (the
// reloads). Resolves to true when the change was made.
export function changer(onToast) {
  return async (run, success, after) => {
    let reply;
    try {
      reply = await run();
      const refusal = refusalOf(reply);
      if (refusal !== null) throw refusal;
    } catch (e) {
      onToast(errorText(e), 'bad');
      return false;
    }
    onToast(typeof success === 'function' ? success(reply) : success, 'ok');
    await after?.(reply);
    return true;
  };
}
