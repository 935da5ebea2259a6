// The phone's device id: made once per browser and page origin, then kept in local
// storage so that a reload or a new visit is the same paired phone. Where the browser
// keeps nothing, each page load is a new device to the desktop.
import { randomBase36 } from './random-text.js';
import { keepStored, readStored } from './site-storage.js';

/** @internal Exported for its tests. */
export const DEVICE_KEY = 'mirrowvale-companion-device';
// As many random characters as a random number's digits usually give.
const DEVICE_RANDOM_CHARACTERS = 11;

/** @internal Exported for its tests. */
export function newDeviceId(now = Date.now()) {
  return 'phone-' + randomBase36(DEVICE_RANDOM_CHARACTERS) + now.toString(36);
}

export function loadDeviceId(storage) {
  const stored = readStored(storage, DEVICE_KEY);
  if (stored) return stored;
  const made = newDeviceId();
  keepStored(storage, DEVICE_KEY, made);
  return made;
}
