// What the user does to a conversation on the chat page: send, Next, regenerate, edit,
// delete and clear. Each acts on the chat the page was drawn for and on the message the
// user pointed at, both found again by identity (shown-chat.js). A flow that waits for the
// model finds its conversation again by id when the answer comes, writes to the record it
// finds there, and redraws the chat page only when that page is still the one showing.

import { getStarterChatMessages } from '../library/characters.js';
import { findConversationById, incrementCharacterUsageStat } from '../library/conversations.js';
import { characters } from '../library/library-state.js';
import { getConversationPersona } from '../library/personas-scenarios.js';
import { saveChatsToStorage } from '../library/save-queue.js';
import { describeChatError } from './chat-errors.js';
import { rerenderChatIfShowing, showChat } from './chat-page.js';
import {
  chatClearCountsByConversationId,
  editingChatMessage,
  generatingConversationIds,
  regeneratingConversationIds,
  setChatEditNotice,
  setEditingChatMessage,
  updatingMemoryConversationIds,
} from './chat-state.js';
import { updateMemoryLogIfNeeded } from './memory-log.js';
import { requestFreshCharacterReply } from './model-call.js';
import { createGeneratedCharacterMessage, detectPersonaConsistencyWarnings } from './persona-diagnostics.js';
import { findPointedMessage, findShownChat, isPointedMessageNewest } from './shown-chat.js';
import { getConversationContextValidation } from './text-budgets.js';

const SEND_GATE_MESSAGE = 'Mirrowvale cannot send this message until the context is within its limits.';
const CONTINUE_GATE_MESSAGE = 'Mirrowvale cannot continue this story until the context is within its limits.';
const REGENERATE_GATE_MESSAGE = 'Mirrowvale cannot regenerate this reply until the context is within its limits.';
const SEND_FAILED_MESSAGE = 'Mirrowvale could not get a reply from the local model.';
const CONTINUE_FAILED_MESSAGE = 'Mirrowvale could not continue the story with the local model.';
const REGENERATE_FAILED_MESSAGE = 'Mirrowvale could not regenerate that reply. The original response was restored.';
const REGENERATED_NOTICE =
  'Latest character reply replaced. Future replies will use this version. If it changes an important story fact, review the Memory Log for continuity.';
const EDITED_NOTICE =
  'Message updated. Future replies will use the revised chat history. If this changed an important story fact, update the Memory Log so long-running continuity stays accurate.';
const DELETED_NOTICE =
  'Message deleted. Future replies will no longer receive it as chat history. If the deleted message changed an important story fact, review the Memory Log and any later messages for continuity.';

function alertWithDetail(sentence, detail) {
  alert(sentence + '\n\n' + detail);
}

function isCharacterReply(message) {
  return Boolean(message) && message.role !== 'user';
}

export function handleChatKeydown(event, index, conversationId) {
  if (event.key !== 'Enter' || event.shiftKey) return;
  // Enter also confirms a word that an input method is still composing; that one is not
  // meant as a send.
  if (event.isComposing || event.keyCode === 229) return;
  event.preventDefault();
  sendChatMessage(index, conversationId);
}

// Asks the model for the next character reply and stores it in the conversation the
// request was made for, wherever the user has gone meanwhile. Returns whether a reply
// was appended. On failure `undoOnFailure` gets the conversation (or null when it is gone)
// before the alert opens, which it does while the chat still shows as busy.
async function generateCharacterReplyInto(index, conversation, options, failureSentence, undoOnFailure) {
  const conversationId = conversation.id;
  try {
    const reply = await requestFreshCharacterReply(index, conversation, options);
    const current = findConversationById(index, conversationId);
    if (!current) return false;
    current.messages.push(createGeneratedCharacterMessage(index, current, reply));
    incrementCharacterUsageStat(index, 'totalInteractions', 1);
    return true;
  } catch (error) {
    if (undoOnFailure) undoOnFailure(findConversationById(index, conversationId));
    alertWithDetail(failureSentence, describeChatError(error));
    return false;
  }
}

function finishChatGeneration(index, conversationId, appended) {
  generatingConversationIds.delete(conversationId);
  regeneratingConversationIds.delete(conversationId);
  saveChatsToStorage();
  rerenderChatIfShowing(index);
  if (appended) updateMemoryLogIfNeeded(index, conversationId);
}

export async function sendChatMessage(index, conversationId) {
  const input = document.getElementById('chatInput');
  const text = input ? input.value.trim() : '';
  if (!text) return;
  const conversation = findShownChat(index, conversationId);
  if (!conversation) return;

  const validation = getConversationContextValidation(index, conversation);
  if (!validation.isValid) {
    alertWithDetail(SEND_GATE_MESSAGE, validation.issues.join(' '));
    // The redraw keeps the typed text, so nothing has to be written again once the
    // context is shortened.
    showChat(index, conversation.id);
    return;
  }
  if (generatingConversationIds.has(conversation.id)) return;

  setChatEditNotice(null);
  conversation.messages.push({ role: 'user', text });
  incrementCharacterUsageStat(index, 'totalInteractions', 1);
  generatingConversationIds.add(conversation.id);
  saveChatsToStorage();
  if (input) input.value = '';
  showChat(index, conversation.id);

  const appended = await generateCharacterReplyInto(index, conversation, undefined, SEND_FAILED_MESSAGE);
  finishChatGeneration(index, conversation.id, appended);
}

export async function continueChatStory(index, conversationId, messageIndex) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation || generatingConversationIds.has(conversation.id)) return;
  if (!isPointedMessageNewest(index, conversation, messageIndex)) return;
  if (!isCharacterReply(conversation.messages[conversation.messages.length - 1])) return;
  const validation = getConversationContextValidation(index, conversation);
  if (!validation.isValid) {
    alertWithDetail(CONTINUE_GATE_MESSAGE, validation.issues.join(' '));
    return;
  }

  setEditingChatMessage(null);
  setChatEditNotice(null);
  generatingConversationIds.add(conversation.id);
  saveChatsToStorage();
  showChat(index, conversation.id);

  const appended = await generateCharacterReplyInto(index, conversation, { continueStory: true }, CONTINUE_FAILED_MESSAGE);
  finishChatGeneration(index, conversation.id, appended);
}

export async function regenerateLatestCharacterResponse(index, conversationId, messageIndex) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation || generatingConversationIds.has(conversation.id)) return;
  if (!isPointedMessageNewest(index, conversation, messageIndex)) return;
  const messages = conversation.messages;
  const oldPosition = messages.length - 1;
  const oldReply = messages[oldPosition];
  const previous = messages[oldPosition - 1];
  if (!isCharacterReply(oldReply) || !previous) return;
  // A reply that followed another reply came from Next: it is regenerated as a
  // continuation, so no user turn is invented for it.
  const continueStory = isCharacterReply(previous);
  const validation = getConversationContextValidation(index, conversation);
  if (!validation.isValid) {
    alertWithDetail(REGENERATE_GATE_MESSAGE, validation.issues.join(' '));
    return;
  }

  messages.splice(oldPosition, 1);
  setEditingChatMessage(null);
  setChatEditNotice(null);
  generatingConversationIds.add(conversation.id);
  regeneratingConversationIds.add(conversation.id);
  saveChatsToStorage();
  showChat(index, conversation.id);

  // Nothing else changes a generating chat's messages, so on failure the old reply goes
  // back where it stood; the end of the list is the fallback for a list that became shorter.
  const restoreOldReply = (current) => {
    if (current) current.messages.splice(Math.min(oldPosition, current.messages.length), 0, oldReply);
  };
  const options = { blockedDrafts: [oldReply.text], continueStory };
  const replaced = await generateCharacterReplyInto(index, conversation, options, REGENERATE_FAILED_MESSAGE, restoreOldReply);
  if (replaced) setChatEditNotice({ conversationId: conversation.id, text: REGENERATED_NOTICE });
  // A regeneration may change only wording, so it does not feed the Memory Log.
  finishChatGeneration(index, conversation.id, false);
}

function isConversationBusyForMessageActions(conversation) {
  return generatingConversationIds.has(conversation.id) || updatingMemoryConversationIds.has(conversation.id);
}

export function beginChatMessageEdit(index, conversationId, messageIndex) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation || isConversationBusyForMessageActions(conversation)) return;
  const position = findPointedMessage(index, conversation, messageIndex);
  if (position === -1) return;
  setEditingChatMessage({ conversationId: conversation.id, messageIndex: position });
  setChatEditNotice(null);
  showChat(index, conversation.id);
}

export function cancelChatMessageEdit(index, conversationId) {
  setEditingChatMessage(null);
  showChat(index, conversationId);
}

function restoreMessageWarnings(message, hadWarnings, warnings) {
  if (hadWarnings) message.personaConsistencyWarnings = warnings;
  else delete message.personaConsistencyWarnings;
}

export async function saveChatMessageEdit(index, conversationId, messageIndex) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation) return;
  const editorMatches =
    Boolean(editingChatMessage)
    && editingChatMessage.conversationId === conversation.id
    && editingChatMessage.messageIndex === messageIndex;
  if (!editorMatches) {
    setEditingChatMessage(null);
    showChat(index, conversation.id);
    return;
  }
  // A message that left the chat takes its editor with it: there is nothing left to save to.
  const position = findPointedMessage(index, conversation, messageIndex);
  if (position === -1) {
    setEditingChatMessage(null);
    showChat(index, conversation.id);
    return;
  }
  const message = conversation.messages[position];

  const editor = document.getElementById('chatMessageEditor');
  const text = editor ? editor.value.trim() : '';
  if (!text) {
    alert('A chat message cannot be blank.');
    return;
  }
  // The stored text is compared untrimmed, so outer whitespace in it counts as a change.
  if (text === message.text) {
    setEditingChatMessage(null);
    showChat(index, conversation.id);
    return;
  }

  const previousText = message.text;
  const hadWarnings = Object.prototype.hasOwnProperty.call(message, 'personaConsistencyWarnings');
  const previousWarnings = message.personaConsistencyWarnings;
  message.text = text;
  if (isCharacterReply(message)) {
    const warnings = detectPersonaConsistencyWarnings(text, getConversationPersona(conversation), conversation);
    restoreMessageWarnings(message, warnings.length > 0, warnings);
  }
  setEditingChatMessage(null);

  try {
    await saveChatsToStorage();
  } catch (error) {
    message.text = previousText;
    restoreMessageWarnings(message, hadWarnings, previousWarnings);
    alertWithDetail('Mirrowvale could not save this chat edit. The original message was restored.', describeChatError(error));
    rerenderChatIfShowing(index);
    return;
  }
  setChatEditNotice({ conversationId: conversation.id, text: EDITED_NOTICE });
  rerenderChatIfShowing(index);
}

export async function deleteChatMessage(index, conversationId, shownPosition) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation || isConversationBusyForMessageActions(conversation)) return;
  const messages = conversation.messages;
  const messageIndex = findPointedMessage(index, conversation, shownPosition);
  if (messageIndex === -1) return;

  const message = messages[messageIndex];
  const whose = message.role === 'user' ? 'your' : "the character's";
  const laterNote =
    messageIndex < messages.length - 1
      ? 'Later messages will remain, so they may no longer fully match this point in the conversation. '
      : '';
  if (!confirm(`Delete ${whose} message?\n\n${laterNote}This cannot be undone from inside Mirrowvale.`)) return;

  messages.splice(messageIndex, 1);
  // An open editor's position may have shifted with the removal.
  setEditingChatMessage(null);
  try {
    await saveChatsToStorage();
  } catch (error) {
    messages.splice(Math.min(messageIndex, messages.length), 0, message);
    alertWithDetail('Mirrowvale could not delete that message. It was restored.', describeChatError(error));
    rerenderChatIfShowing(index);
    return;
  }
  setChatEditNotice({ conversationId: conversation.id, text: DELETED_NOTICE });
  rerenderChatIfShowing(index);
}

export function clearChat(index, conversationId) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation) return;
  const question = `Clear the chat named ${conversation.title}? This resets its messages and Memory Log. Pinned Memories will remain.`;
  if (!confirm(question)) return;

  setEditingChatMessage(null);
  setChatEditNotice(null);
  // The list is emptied in place: every record of this chat shares it.
  conversation.messages.splice(0, conversation.messages.length, ...getStarterChatMessages(characters[index]));
  conversation.memoryLog = '';
  conversation.lastMemoryLogUpdateAtMessageCount = conversation.messages.length;
  chatClearCountsByConversationId.set(conversation.id, (chatClearCountsByConversationId.get(conversation.id) || 0) + 1);
  saveChatsToStorage();
  showChat(index, conversation.id);
}
