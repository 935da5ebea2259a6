// The page's listeners of the native side's Image Studio events. Each is registered at the
// first generation and stays: the bridge keeps events that arrive while nobody listens and
// hands them to the next listener, which would replay a finished generation's last
// messages at the start of the next one.

import { getDesktopEventApi } from '../shell/desktop-bridge.js';

const registrations = new Map();

// Resolves once the handler listens (or could not), never rejects. Without a listener the
// generation runs without what that event shows; the next generation tries again.
export function listenToImageStudioEvent(name, handler) {
  const events = getDesktopEventApi();
  if (registrations.has(name) || !events || typeof events.listen !== 'function') return registrations.get(name);
  const registration = Promise.resolve()
    .then(() => events.listen(name, handler))
    .catch((error) => {
      console.warn(`Mirrowvale could not listen for the Image Studio event ${name}.`, error);
      registrations.delete(name);
    });
  registrations.set(name, registration);
  return registration;
}
