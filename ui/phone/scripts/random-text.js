// Random base-36 characters from the browser's cryptographic source. The page is served
// over plain HTTP on the LAN, which is not a secure context, but getRandomValues is
// offered there too (randomUUID is not).

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

export function randomBase36(count) {
  const values = crypto.getRandomValues(new Uint32Array(count));
  let text = '';
  // 2^32 is so much larger than 36 that the remainder's bias is far below anything that
  // matters for an id.
  for (const value of values) text += BASE36[value % BASE36.length];
  return text;
}
