// The three ways a phone request reaches the page: the pairing question, a chat turn and
// a library change. The listeners are registered once per page load, at start-up, and
// answer whatever page is open.

import { getDesktopEventApi, getDesktopInvoke } from '../shell/desktop-bridge.js';
import { refreshRemoteAccessPage } from './remote-access-page.js';
import { handleRemoteChatRequest } from './remote-chat-turn.js';
import { handleRemoteLibraryMutation } from './remote-library-changes.js';

// Set before the first listener is registered, so a second call registers nothing even
// while the first is still registering.
/** @internal Exported for its tests. */
export let remoteAccessEventListenersReady = false;

function payloadOf(event) {
  const payload = event && event.payload;
  return payload && typeof payload === 'object' ? payload : {};
}

function describePairingQuestion(deviceName) {
  return (
    'Allow this phone to pair with Mirrowvale Remote Access?\n\n'
    + 'Device: '
    + (deviceName || 'Unknown device')
    + '\n\n'
    + 'Only approve a device you trust on your own network.'
  );
}

// The confirmation dialog is modal, so a second phone's question waits until the first
// is answered. The answer stores an approved phone before it returns, so the Remote
// Access page, when it is the page on screen, then reads the status that names it; any
// other page is left as it is.
async function answerRemotePairRequest(payload) {
  const request = payload && typeof payload === 'object' ? payload : {};
  const approved = Boolean(confirm(describePairingQuestion(request.deviceName ? String(request.deviceName) : '')));
  try {
    const invoke = getDesktopInvoke();
    if (!invoke) throw new Error('The desktop command bridge is missing.');
    await invoke('remote_access_approve_pairing', { requestId: request.requestId, approved });
  } catch (error) {
    // The phone's request ends by its own time-out.
    console.error('Mirrowvale could not finish remote pairing.', error);
  }
  await refreshRemoteAccessPage();
}

// A handler that failed even to tell the server ends here; the phone's request then
// ends by the server's time-out.
function listenerFor(handler) {
  return (event) =>
    handler(payloadOf(event)).catch((error) => {
      console.error('Mirrowvale could not answer a phone request.', error);
    });
}

export async function initializeRemoteAccessEventListeners() {
  if (remoteAccessEventListenersReady) return;
  const events = getDesktopEventApi();
  if (!events || typeof events.listen !== 'function' || !getDesktopInvoke()) return;
  remoteAccessEventListenersReady = true;
  try {
    await events.listen('remote-pair-request', listenerFor(answerRemotePairRequest));
    await events.listen('remote-chat-request', listenerFor(handleRemoteChatRequest));
    await events.listen('remote-library-mutation', listenerFor(handleRemoteLibraryMutation));
  } catch (error) {
    // The listeners not yet registered stay missing until the page is loaded again.
    console.warn('Mirrowvale could not listen for Remote Access requests.', error);
  }
}
