// The chat and the message an action of the chat page works on: the ones the page was
// drawn for, found again by identity when the action runs. The paired phone changes the
// library at any time (a new active chat, a deleted chat, new Story Memory text), so
// neither "the active chat" nor a position in a list looked up later is what the user saw.
// Where what the user saw is gone or changed, nothing is written: the page is drawn again
// for what the character has now, with a notice, and the unsent message stays.

import { findConversationById } from '../library/conversations.js';
import { looseText } from '../library/loose-values.js';
import { showChat } from './chat-page.js';
import { setChatEditNotice, shownChatMemoryTexts, shownChatMessages } from './chat-state.js';

const MESSAGE_CHANGED_NOTICE =
  'This chat changed before your click reached it, so nothing was changed. It is shown as it is now.';
const MEMORY_CHANGED_NOTICE =
  "This chat's Story Memory was changed from your phone, so your last keystroke was not saved over it. The new text is shown here.";

// The shown chat's record, or null after drawing the page anew when the chat is gone (the
// redraw names the gone chat in its notice).
export function findShownChat(index, conversationId) {
  const conversation = findConversationById(index, conversationId);
  if (!conversation) showChat(index, conversationId);
  return conversation;
}

function redrawWithNotice(index, conversationId, text) {
  setChatEditNotice({ conversationId, text });
  showChat(index, conversationId);
}

// Where the message the user pointed at (its position on the page when it was drawn)
// stands now, or -1 after drawing the page anew when it is no longer in the chat.
export function findPointedMessage(index, conversation, shownPosition) {
  const drawn = shownChatMessages && shownChatMessages.conversationId === conversation.id ? shownChatMessages : null;
  const message = drawn && Number.isInteger(shownPosition) ? drawn.messages[shownPosition] : undefined;
  const position = message ? conversation.messages.indexOf(message) : -1;
  if (position === -1) redrawWithNotice(index, conversation.id, MESSAGE_CHANGED_NOTICE);
  return position;
}

// Like findPointedMessage, for the controls of the newest message (Next, Regenerate): the
// message must still be the newest one, since those act on the end of the chat.
export function isPointedMessageNewest(index, conversation, shownPosition) {
  const position = findPointedMessage(index, conversation, shownPosition);
  if (position === -1) return false;
  if (position === conversation.messages.length - 1) return true;
  redrawWithNotice(index, conversation.id, MESSAGE_CHANGED_NOTICE);
  return false;
}

// Whether a memory box may store what it holds now: only while the stored text is still
// the one the box was filled with, plus what the user typed. Otherwise the page is drawn
// anew with the stored text and the keystroke is dropped rather than saved over it.
export function mayStoreMemoryField(index, conversation, fieldName) {
  const shown = shownChatMemoryTexts;
  if (shown && shown.conversationId === conversation.id && shown[fieldName] === looseText(conversation[fieldName])) return true;
  redrawWithNotice(index, conversation.id, MEMORY_CHANGED_NOTICE);
  return false;
}

// The box now holds this text, stored as typed.
export function noteMemoryFieldStored(conversation, fieldName, value) {
  if (shownChatMemoryTexts && shownChatMemoryTexts.conversationId === conversation.id) {
    shownChatMemoryTexts[fieldName] = value;
  }
}
