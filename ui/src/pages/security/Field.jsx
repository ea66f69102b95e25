// A text field of the security tabs' inline forms; `onValue` gets every edit.
export function Field({
  class: cls = 'form-input',
  inputMode,
  placeholder,
  label,
  value,
  onValue,
}) {
  return (
    <input
      class={cls}
      inputMode={inputMode}
      placeholder={placeholder}
      aria-label={label}
      value={value}
      onInput={(e) => onValue(e.currentTarget.value)}
    />
  );
}
