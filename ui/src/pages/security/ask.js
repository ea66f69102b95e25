// How the security pages make a change: ask in the confirmation dialog
// first ("확인" closes the dialog, then runs the change); a refused change
// shows its text and reloads nothing; a made one says so and reloads what
// it touched.
import { errorText } from '../../shared/index.js';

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
