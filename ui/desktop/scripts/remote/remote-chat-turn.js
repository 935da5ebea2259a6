// A chat turn sent from the paired phone. The desktop runs it through the same reply
// pipeline as its own chat page, stores both messages, and answers the waiting server.
// It counts no interaction. A chat page of the character is drawn again when the phone's
// message goes in and when the turn ends, so the desktop shows the chat as it is before
// the user acts on it.

import { rerenderChatIfShowing } from '../chat/chat-page.js';
import { generatingConversationIds } from '../chat/chat-state.js';
import { shouldUpdateMemoryLog, updateMemoryLogIfNeeded } from '../chat/memory-log.js';
import { requestFreshCharacterReply } from '../chat/model-call.js';
import { createGeneratedCharacterMessage } from '../chat/persona-diagnostics.js';
import { getConversationContextValidation } from '../chat/text-budgets.js';
import { getChatCollection } from '../library/conversations.js';
import { characters } from '../library/library-state.js';
import { looseText } from '../library/loose-values.js';
import { saveChatsToStorage } from '../library/save-queue.js';
import { describeError } from '../shell/error-text.js';
import { sendRemoteCompletion } from './remote-completion.js';
import { checkRemoteCharacterIdentity, claimRemoteRequest } from './remote-request-checks.js';

const CHAT_UNAVAILABLE_MESSAGE = 'The selected character or chat is no longer available on this PC.';
const ALREADY_GENERATING_MESSAGE = 'That chat is already generating a reply on Mirrowvale.';

// Answers the server's waiting request. Empty texts travel as null, which the server
// reads as "none".
function completeRemoteChat(requestId, { ok, content, error }) {
  return sendRemoteCompletion('remote_access_complete_chat', {
    requestId,
    ok,
    content: content || null,
    error: error || null,
  });
}

// No collection is made for a position that holds no character, and none is repaired
// for a character other than the one the phone meant.
function findRequestedConversation(index, request) {
  if (!characters[index]) return null;
  checkRemoteCharacterIdentity(request, characters[index]);
  return getChatCollection(index).conversations.find((conversation) => conversation.id === request.conversationId) || null;
}

// Runs the turn and says how it ended; it never throws, so the phone always hears.
async function runRemoteChatTurn(request) {
  // Set while this turn holds the conversation's generating mark, so a failure clears
  // its own mark and never one that a reply on the desktop had set before.
  let markedConversationId = null;
  try {
    const index = Number(request.characterIndex);
    const text = looseText(request.text).trim();
    const conversation = findRequestedConversation(index, request);
    if (!conversation || !text) throw new Error(CHAT_UNAVAILABLE_MESSAGE);
    if (generatingConversationIds.has(conversation.id)) throw new Error(ALREADY_GENERATING_MESSAGE);
    const validation = getConversationContextValidation(index, conversation);
    if (!validation.isValid) throw new Error(validation.issues.join(' '));

    conversation.messages.push({ role: 'user', text });
    generatingConversationIds.add(conversation.id);
    markedConversationId = conversation.id;
    rerenderChatIfShowing(index);
    await saveChatsToStorage();

    const reply = await requestFreshCharacterReply(index, conversation);
    // The message list is shared by every record of this chat, so the reply reaches the
    // library through it unless the chat was deleted or cleared meanwhile; the phone gets
    // its reply either way.
    conversation.messages.push(createGeneratedCharacterMessage(index, conversation, reply));
    await saveChatsToStorage();

    generatingConversationIds.delete(conversation.id);
    markedConversationId = null;
    rerenderChatIfShowing(index);
    if (shouldUpdateMemoryLog(conversation)) updateMemoryLogIfNeeded(index, conversation.id);
    return { ok: true, content: looseText(reply) };
  } catch (error) {
    if (markedConversationId !== null) {
      generatingConversationIds.delete(markedConversationId);
      rerenderChatIfShowing(Number(request.characterIndex));
    }
    try {
      await saveChatsToStorage();
    } catch {
      // The library save notice already tells the user; the phone hears of the turn's
      // own failure.
    }
    return { ok: false, error: describeError(error) };
  }
}

export async function handleRemoteChatRequest(payload) {
  const request = payload && typeof payload === 'object' ? payload : {};
  const requestId = looseText(request.requestId);
  // A turn the server no longer holds for this page is not run and not answered.
  if (!(await claimRemoteRequest(requestId))) return;
  await completeRemoteChat(requestId, await runRemoteChatTurn(request));
}
