// The only way the page talks to the desktop: the pairing token and the device id go
// with every request, and a failure always carries a message the page can show.
import { state } from './page-state.js';
import { randomBase36 } from './random-text.js';

// A change or a chat turn whose request got no answer at all (the connection failed or
// dropped) may still have reached the desktop, so it is sent once more under the same id;
// the server answers a repeat of an id with the first answer and applies nothing twice.
const RESENDS_WITHOUT_ANSWER = 1;
// About 124 random bits: no two of a phone's requests share an id.
const REQUEST_ID_RANDOM_CHARACTERS = 24;

// One id per user action, e.g. "req-" and 24 base-36 characters.
function newRequestId() {
  return 'req-' + randomBase36(REQUEST_ID_RANDOM_CHARACTERS);
}

// fetch rejects only when no HTTP answer came; an answer of any status is final.
async function fetchAnswer(path, init, resends) {
  try {
    return await fetch(path, init);
  } catch (error) {
    if (resends <= 0) throw error;
    return fetchAnswer(path, init, resends - 1);
  }
}

export async function api(path, options = {}, resends = 0) {
  const headers = new Headers(options.headers);
  headers.set('Authorization', 'Bearer ' + state.pairingKey);
  headers.set('X-Mirrowvale-Device', state.deviceId);
  headers.set('Content-Type', 'application/json');
  const response = await fetchAnswer(path, { ...options, headers }, resends);
  let body;
  try {
    body = await response.json();
  } catch {
    // The framework's refusals (415, 413, ...) are plain text.
    body = {};
  }
  if (!response.ok) {
    const message = body?.error;
    throw new Error(message ? String(message) : `Request failed (${response.status})`);
  }
  return body;
}

export function postJson(path, value) {
  return api(path, { method: 'POST', body: JSON.stringify(value) });
}

// A request the desktop carries out (a chat turn or a library change): its members, the
// action's own new request id, then the versions of the records it was made from, which
// the desktop checks before it applies anything.
export function postAction(path, members, versions) {
  const body = JSON.stringify({ ...members, requestId: newRequestId(), ...versions });
  return api(path, { method: 'POST', body }, RESENDS_WITHOUT_ANSWER);
}
