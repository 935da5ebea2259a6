// Numbers in the user's locale. The formatters are made once: `toLocaleString` builds a
// new one on every call, which a grid of a thousand cards, each with a few counts, feels.

let plainFormat = null;
let wholeFormat = null;

export function formatLocaleNumber(value) {
  if (!plainFormat) plainFormat = new Intl.NumberFormat();
  return plainFormat.format(value);
}

export function formatLocaleWholeNumber(value) {
  if (!wholeFormat) wholeFormat = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });
  return wholeFormat.format(value);
}
