// What the persona, scenario and lorebook editors read from their controls.

// The text of a control; a control the page lacks, or an element without a text value,
// reads as empty.
export function getEditorValue(fieldId) {
  const control = document.getElementById(fieldId);
  if (!control || typeof control.value !== 'string') return '';
  return control.value;
}
