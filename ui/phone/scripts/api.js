// The only way the page talks to the desktop: the pairing token and the device id go
// with every request, and a failure always carries a message the page can show.
import { state } from './page-state.js';

export async function api(path, options = {}) {
  const headers = new Headers(options.headers);
  headers.set('Authorization', 'Bearer ' + state.pairingKey);
  headers.set('X-Mirrowvale-Device', state.deviceId);
  headers.set('Content-Type', 'application/json');
  const response = await fetch(path, { ...options, headers });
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
