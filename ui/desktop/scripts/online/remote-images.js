// Pictures of the Shared Library, which may lie on any host the service names. The page
// shows and downloads them only over https, so no address from the service can make it
// reach the local network or a plain-text connection; a copy in the local library keeps
// its pictures as data URLs, so the library never fetches anything when it is shown.

const DOWNLOAD_FAILED_MESSAGE = 'Could not download one of the character images.';
const PREPARE_FAILED_MESSAGE = 'Could not prepare a character image for the local library.';

// Bytes are turned into text in slices: one call with a whole picture's bytes would go
// past the engine's limit on arguments.
const BASE64_SLICE = 0x8000;

function isHttpsAddress(value) {
  if (typeof value !== 'string' || value.trim() === '') return false;
  try {
    return new URL(value.trim()).protocol === 'https:';
  } catch {
    return false;
  }
}

// The address itself when it is an https address, else empty: what a card or the quick
// view may show.
export function httpsImageAddress(value) {
  return isHttpsAddress(value) ? value.trim() : '';
}

function bytesToBase64(bytes) {
  let binary = '';
  for (let at = 0; at < bytes.length; at += BASE64_SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_SLICE));
  }
  return btoa(binary);
}

// The library keeps only data URLs of pictures, so a reply of any other media type
// could not become part of the copy.
function imageMediaType(response) {
  const type = (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
  return /^image\/[a-z0-9.+-]+$/.test(type) ? type : '';
}

// An empty address is no picture and gives an empty result.
export async function remoteImageToDataUrl(url) {
  const address = typeof url === 'string' ? url.trim() : '';
  if (!address) return '';
  if (!isHttpsAddress(address)) throw new Error(DOWNLOAD_FAILED_MESSAGE);
  const response = await fetch(address, { credentials: 'omit' });
  // A redirect may end somewhere else; it must still be an https address.
  if (response.status < 200 || response.status > 299 || (response.url && !isHttpsAddress(response.url))) {
    throw new Error(DOWNLOAD_FAILED_MESSAGE);
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  const mediaType = imageMediaType(response);
  if (!mediaType) throw new Error(PREPARE_FAILED_MESSAGE);
  try {
    return 'data:' + mediaType + ';base64,' + bytesToBase64(bytes);
  } catch {
    throw new Error(PREPARE_FAILED_MESSAGE);
  }
}
