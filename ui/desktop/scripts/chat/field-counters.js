// The character counters under text fields, and the chat page's memory boxes with their
// counters, context warning and Send button, refreshed in place while the user types.

import { findConversationById } from '../library/conversations.js';
import {
  MEMORY_LOG_CHARACTER_LIMIT,
  PINNED_MEMORIES_CHARACTER_LIMIT,
  STORY_NOTE_CHARACTER_LIMIT,
} from '../library/text-limits.js';
import { editingChatMessage, generatingConversationIds } from './chat-state.js';
import {
  CONTEXT_LIMIT_WARNING_PREFIX,
  formatCharacterCount,
  getConversationContextValidation,
  getConversationMemoryBudget,
} from './text-budgets.js';

// The counter reads "{count} / {limit} characters", marked when the text is over its limit.
export function updateFieldCounter(counterId, count, limit, showLimit) {
  const counter = document.getElementById(counterId);
  if (!counter) return;
  counter.textContent = showLimit
    ? formatCharacterCount(count) + ' / ' + formatCharacterCount(limit) + ' characters'
    : formatCharacterCount(count) + ' characters';
  counter.classList.toggle('is-over-limit', Number.isFinite(limit) && count > limit);
}

// Refreshes the counters, the context warning and the Send button of the chat page in
// place, so typing in a memory box never redraws the page. They count the chat the page
// shows, which need not be the character's active one.
export function updateChatMemoryCounters(index, conversationId) {
  const conversation = findConversationById(index, conversationId);
  if (!conversation) return;
  const memory = getConversationMemoryBudget(conversation);
  const validation = getConversationContextValidation(index, conversation);

  updateFieldCounter('storyNoteCounter', memory.storyNote, STORY_NOTE_CHARACTER_LIMIT, true);
  updateFieldCounter('pinnedMemoriesCounter', memory.pinnedMemories, PINNED_MEMORIES_CHARACTER_LIMIT, true);
  updateFieldCounter('memoryLogCounter', memory.memoryLog, MEMORY_LOG_CHARACTER_LIMIT, true);

  const warning = document.getElementById('contextLimitWarning');
  if (warning) {
    warning.hidden = validation.isValid;
    warning.textContent = validation.isValid ? '' : CONTEXT_LIMIT_WARNING_PREFIX + validation.issues.join(' ');
  }

  const sendButton = document.getElementById('sendChatButton');
  if (sendButton) {
    const editorOpenHere = Boolean(editingChatMessage) && editingChatMessage.conversationId === conversation.id;
    sendButton.disabled = generatingConversationIds.has(conversation.id) || editorOpenHere || !validation.isValid;
  }
}
