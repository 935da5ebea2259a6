// Cuts text to at most `limit` UTF-16 code units without splitting a surrogate pair:
// when the cut would fall inside one, the whole character goes, so a limit never
// leaves half an emoji behind.
export function cutToCharacterLimit(text, limit) {
  const value = String(text);
  const max = Math.max(0, Math.floor(Number(limit) || 0));
  if (value.length <= max) return value;
  let end = max;
  const last = value.charCodeAt(end - 1);
  if (end > 0 && last >= 0xd800 && last <= 0xdbff) end -= 1;
  return value.slice(0, end);
}

// Trimmed text, cut to `maxLength` with "..." appended when it is longer; the cut is
// trimmed again so no blank sits before the dots.
export function shortenText(text, maxLength) {
  const value = (text === undefined || text === null ? '' : String(text)).trim();
  if (value.length <= maxLength) return value;
  return cutToCharacterLimit(value, maxLength).trim() + '...';
}
