// Form fields: an input whose `onValue` gets every edit, and a labelled group
// of a form's control (label above, then the control and any notes under it).

// `label`, when given, names the input for assistive technology (an input
// of a filter row, without a visible label); the other attributes (id, type,
// placeholder, spellcheck...) go to the input as they are.
export function Field({ class: cls = 'form-input', label, onValue, ...attributes }) {
  return (
    <input
      class={cls}
      aria-label={label}
      {...attributes}
      onInput={(e) => onValue(e.currentTarget.value)}
    />
  );
}

// `for` is the id of the control that the label names.
export function FormGroup({ label, for: control, children }) {
  return (
    <div class="form-group">
      <label class="form-label" for={control}>
        {label}
      </label>
      {children}
    </div>
  );
}
