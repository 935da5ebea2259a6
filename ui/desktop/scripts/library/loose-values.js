// How every normaliser reads a stored value, whatever its type.

// The text of a value: empty for a missing, null, false, zero, not-a-number or empty
// value, the value's text form otherwise.
export function looseText(value) {
  return value ? String(value) : '';
}

// The flag of a value: false for those same values, true otherwise.
export function looseFlag(value) {
  return Boolean(value);
}

// A number stays as it is, numeric text is parsed (blank text and null read as 0), and
// anything else is not a number.
export function looseNumber(value) {
  if (typeof value === 'number') return value;
  if (value === null) return 0;
  if (typeof value === 'string') return value.trim() === '' ? 0 : Number(value);
  return NaN;
}

// The first `length` digits after the point of a random number between 0 and 1 written
// in base 36: the random part of every record id.
export function randomBase36(length) {
  return Math.random()
    .toString(36)
    .slice(2, 2 + length);
}
