// Every change of the security pages asks first: the dialog's "확인" closes
// the dialog, then runs the change.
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
