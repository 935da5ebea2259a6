// The phone's device id: made once per browser and page origin, then kept in local
// storage so that a reload or a new visit is the same paired phone.
import { randomBase36 } from './random-text.js';

/** @internal Exported for its tests. */
export const DEVICE_KEY = 'mirrowvale-companion-device';
// As many random characters as a random number's digits usually give.
const DEVICE_RANDOM_CHARACTERS = 11;

/** @internal Exported for its tests. */
export function newDeviceId(now = Date.now()) {
  return 'phone-' + randomBase36(DEVICE_RANDOM_CHARACTERS) + now.toString(36);
}

export function loadDeviceId(storage) {
  const stored = storage.getItem(DEVICE_KEY);
  if (stored) return stored;
  const made = newDeviceId();
  storage.setItem(DEVICE_KEY, made);
  return made;
}
