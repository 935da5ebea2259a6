// What the desktop makes sure of before a phone request changes anything. The request is
// still waiting and now the page's own: a request the phone was already told had timed
// out, or one the server handed over before, is left alone. And the request still means
// what the phone meant: characters are named only by their position, and the phone may
// have loaded the library before the desktop moved a character or changed the chat, so a
// request names the versions it was made from and is refused when they no longer stand.

import { getDesktopInvoke } from '../shell/desktop-bridge.js';
import { characterIdentity, chatFieldFingerprint, isChatBasisField } from './remote-fingerprint.js';

const CHARACTER_CHANGED_MESSAGE =
  'The selected character changed on this PC since your phone loaded the library. Refresh and try again.';
const CHAT_CHANGED_MESSAGE = 'This chat changed on this PC since your phone loaded it. Refresh and try again.';

// True when the page may go on: the server gave it the request, or there is no server
// request to claim (no id, or no app around the page), as before claiming existed. A claim
// that fails counts as refused, since the server may then already have answered the phone.
export async function claimRemoteRequest(requestId) {
  const invoke = getDesktopInvoke();
  if (!invoke || !requestId) return true;
  try {
    return (await invoke('remote_access_claim_request', { requestId })) === true;
  } catch (error) {
    console.warn('Mirrowvale could not claim a phone request.', error);
    return false;
  }
}

// A request that names no character version is taken as it always was.
export function checkRemoteCharacterIdentity(request, character) {
  const identity = request.characterIdentity;
  if (identity === undefined || identity === null) return;
  if (identity !== characterIdentity(character)) throw new Error(CHARACTER_CHANGED_MESSAGE);
}

// Each chat field the change replaces must still be the one the phone showed, so a newer
// value made on the desktop is not overwritten by the phone's older copy. A field the
// phone's snapshot does not carry cannot have been seen there and is not compared.
export function checkRemoteChatBasis(request, conversation) {
  const basis = request.basedOn;
  if (!basis || typeof basis !== 'object' || Array.isArray(basis)) return;
  for (const [field, expected] of Object.entries(basis)) {
    if (!isChatBasisField(field)) continue;
    if (expected !== chatFieldFingerprint(conversation, field)) throw new Error(CHAT_CHANGED_MESSAGE);
  }
}
