// How a page makes a change that asks first: the confirmation dialog opens
// ("확인" closes it, then runs the change); a refused change shows its text
// and reloads nothing; a made one says so and reloads what it touched.
import { errorText } from './format.js';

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

// Resolves to true when the change was made.
export function changer(onToast) {
  return async (run, success, reload) => {
    try {
      await run();
    } catch (e) {
      onToast(errorText(e), 'bad');
      return false;
    }
    onToast(success, 'ok');
    await reload();
    return true;
  };
}
