// Every value the phone page places into markup passes through here: library texts,
// image sources and the ids and indexes written into attributes alike.

const ESCAPED = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#039;' };

export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (character) => ESCAPED[character]);
}
