// The chat page's Export Chat action: the chat the page shows, as a plain-text transcript.

import { findCharacterAt } from '../library/characters.js';
import { buildChatTranscript, CHAT_TRANSCRIPT_MEDIA_TYPE, getChatTranscriptFileName } from '../library/chat-transcript.js';
import { writeExportAndReport } from '../library/export-writer.js';
import { getConversationPersona } from '../library/personas-scenarios.js';
import { callPageFunction } from '../shell/page-functions.js';
import { findShownChat } from './shown-chat.js';

export async function exportActiveChat(index, conversationId) {
  const found = findCharacterAt(index);
  if (!found) {
    callPageFunction('showCharacters');
    return;
  }
  const conversation = findShownChat(found.position, conversationId);
  if (!conversation) return;
  const messages = conversation && Array.isArray(conversation.messages) ? conversation.messages : [];
  if (messages.length === 0) {
    alert('There are no saved chat messages to export yet.');
    return;
  }
  const persona = getConversationPersona(conversation);
  const file = {
    name: getChatTranscriptFileName(found.character.name, conversation.title),
    contents: buildChatTranscript(messages, persona ? persona.name : '', found.character.name),
    mediaType: CHAT_TRANSCRIPT_MEDIA_TYPE,
  };
  await writeExportAndReport(file, 'Chat was exported.', 'Mirrowvale could not export this chat.');
}
