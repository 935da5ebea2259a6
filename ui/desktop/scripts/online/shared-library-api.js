// The one way the page talks to the vendor's Shared Library service: a JSON request to
// the service's address, read back as an object. The page signs in nowhere; the service
// knows the user only by the Profile's ids carried in the bodies.

import { MIRROWVALE_LIBRARY_API_BASE } from './service-addresses.js';

// The header goes with every request, GET included, so the service can rely on it.
const DEFAULT_REQUEST_OPTIONS = Object.freeze({ headers: { 'Content-Type': 'application/json' } });

// The text of a value that a reply or a record holds: empty when it is missing, its text
// form otherwise. Unlike the library's loose reading, a 0 or false stays as written, so
// an identifier or status is compared and stored exactly as the service gave it.
export function serviceText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// A path segment taken from a record (an identifier) never changes the path around it.
export function libraryPathSegment(value) {
  return encodeURIComponent(serviceText(value));
}

// A body that is not a JSON object (empty, HTML from a proxy, a bare value) reads as an
// empty object: the service's failures are then told by their status alone.
async function readReplyObject(response) {
  try {
    const value = JSON.parse(await response.text());
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

export async function mirrowValeLibraryApi(path, options = {}) {
  const response = await fetch(MIRROWVALE_LIBRARY_API_BASE + path, Object.assign({}, DEFAULT_REQUEST_OPTIONS, options));
  const reply = await readReplyObject(response);
  // A service may answer a refusal with a success status and `ok` false.
  if (response.status < 200 || response.status > 299 || reply.ok === false) {
    const message = typeof reply.error === 'string' && reply.error !== '' ? reply.error : '';
    throw new Error(message || 'Library request failed (' + response.status + ').');
  }
  return reply;
}

// The text the user reads after an empty line in a failure alert: an error's own message,
// or whatever else was thrown as text.
export function libraryFailureText(error) {
  return error && typeof error.message === 'string' ? error.message : String(error);
}
