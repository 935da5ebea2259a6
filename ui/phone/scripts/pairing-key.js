// The pairing key, the desktop's token from the pairing link. It leaves the address as the
// page starts and is kept beside the device id, so that after a reload, from a bookmark of
// the plain address or from a home-screen shortcut the paired phone gets in again.
import { keepStored, readStored } from './site-storage.js';

/** @internal Exported for its tests. */
export const PAIRING_KEY_STORAGE = 'mirrowvale-companion-key';

// Takes the pairing key out of the address once the page holds it, so that it does not
// stay in the address bar, the browser's history or a link the user shares. The path, any
// other parameter and the fragment stay.
function takeKeyFromAddress() {
  const parameters = new URLSearchParams(location.search);
  const pairingKey = parameters.get('key') || '';
  if (!parameters.has('key')) return pairingKey;
  parameters.delete('key');
  const query = parameters.toString();
  history.replaceState(history.state, '', location.pathname + (query ? '?' + query : '') + location.hash);
  return pairingKey;
}

// A key in the address wins over the stored one: each start of Remote Access makes a new
// token, so the link just opened is the current one and the stored key is stale.
export function loadPairingKey(storage) {
  const fromAddress = takeKeyFromAddress();
  if (!fromAddress) return readStored(storage, PAIRING_KEY_STORAGE);
  keepStored(storage, PAIRING_KEY_STORAGE, fromAddress);
  return fromAddress;
}
