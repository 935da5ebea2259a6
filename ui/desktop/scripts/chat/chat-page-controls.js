// The controls of the chat page: which action each `data-chat-action` button and each
// selector and memory box runs. The chat page only draws; these listeners, bound once,
// call the actions, which draw the page again.

import { callPageFunction } from '../shell/page-functions.js';
import { showEarlierChatMessages } from './chat-page.js';
import { createNewChat, deleteActiveChat, renameActiveChat, switchChat } from './character-chats.js';
import { updateMemoryLogManually } from './memory-log.js';
import {
  beginChatMessageEdit,
  cancelChatMessageEdit,
  clearChat,
  continueChatStory,
  deleteChatMessage,
  handleChatKeydown,
  regenerateLatestCharacterResponse,
  saveChatMessageEdit,
  sendChatMessage,
} from './message-actions.js';
import {
  CHAT_MEMORY_FIELD_NAMES,
  changeConversationLustScale,
  changeConversationModel,
  changeConversationPersona,
  changeConversationReasoning,
  changeConversationScenario,
  flushChatMemorySave,
  saveChatMemoryField,
  setStoryNoteEnabled,
} from './per-chat-settings.js';
import {
  addCanonLock,
  addSceneCastMember,
  cancelSceneCastMemberEdit,
  createStoryCheckpoint,
  deleteStoryCheckpoint,
  removeCanonLock,
  removeSceneCastMember,
  restoreCheckpointAsBranch,
  saveSceneCastMemberEdit,
  startSceneCastMemberEdit,
  toggleStoryToolsSidebar,
} from './story-tools-panel.js';

function readMessageIndexAttribute(element) {
  return Number(element.getAttribute('data-message-index'));
}

function toggleChatActionsMenu(button) {
  const menu = button.parentElement.querySelector('.chat-actions-menu');
  if (!menu) return;
  menu.hidden = !menu.hidden;
  button.setAttribute('aria-expanded', menu.hidden ? 'false' : 'true');
}

// Each action gets the chat page the event came from: its character's index and the id of
// the chat it shows, which is the chat the action changes.
const CHAT_PAGE_CLICK_ACTIONS = Object.freeze({
  showCharacterDetails: (chat) => callPageFunction('showCharacterDetails', chat.index),
  toggleStoryToolsSidebar: () => toggleStoryToolsSidebar(),
  createNewChat: (chat) => createNewChat(chat.index),
  toggleChatActionsMenu: (chat, element) => toggleChatActionsMenu(element),
  renameActiveChat: (chat) => renameActiveChat(chat.index, chat.conversationId),
  exportActiveChat: (chat) => callPageFunction('exportActiveChat', chat.index, chat.conversationId),
  deleteActiveChat: (chat) => deleteActiveChat(chat.index, chat.conversationId),
  showEarlierChatMessages: (chat) => showEarlierChatMessages(chat.index),
  beginChatMessageEdit: (chat, element) =>
    beginChatMessageEdit(chat.index, chat.conversationId, readMessageIndexAttribute(element)),
  deleteChatMessage: (chat, element) => deleteChatMessage(chat.index, chat.conversationId, readMessageIndexAttribute(element)),
  saveChatMessageEdit: (chat, element) =>
    saveChatMessageEdit(chat.index, chat.conversationId, readMessageIndexAttribute(element)),
  cancelChatMessageEdit: (chat) => cancelChatMessageEdit(chat.index, chat.conversationId),
  regenerateLatestCharacterResponse: (chat, element) =>
    regenerateLatestCharacterResponse(chat.index, chat.conversationId, readMessageIndexAttribute(element)),
  continueChatStory: (chat, element) => continueChatStory(chat.index, chat.conversationId, readMessageIndexAttribute(element)),
  clearChat: (chat) => clearChat(chat.index, chat.conversationId),
  sendChatMessage: (chat) => sendChatMessage(chat.index, chat.conversationId),
  updateMemoryLogManually: (chat) => updateMemoryLogManually(chat.index, chat.conversationId),
  addCanonLock: (chat) => addCanonLock(chat.index, chat.conversationId),
  removeCanonLock: (chat, element) => removeCanonLock(chat.index, chat.conversationId, element.getAttribute('data-lock-id')),
  addSceneCastMember: (chat) => addSceneCastMember(chat.index, chat.conversationId),
  startSceneCastMemberEdit: (chat, element) =>
    startSceneCastMemberEdit(chat.index, chat.conversationId, element.getAttribute('data-member-id')),
  saveSceneCastMemberEdit: (chat, element) =>
    saveSceneCastMemberEdit(chat.index, chat.conversationId, element.getAttribute('data-member-id')),
  cancelSceneCastMemberEdit: (chat) => cancelSceneCastMemberEdit(chat.index, chat.conversationId),
  removeSceneCastMember: (chat, element) =>
    removeSceneCastMember(chat.index, chat.conversationId, element.getAttribute('data-member-id')),
  createStoryCheckpoint: (chat) => createStoryCheckpoint(chat.index, chat.conversationId),
  restoreCheckpointAsBranch: (chat, element) =>
    restoreCheckpointAsBranch(chat.index, chat.conversationId, element.getAttribute('data-checkpoint-id')),
  deleteStoryCheckpoint: (chat, element) =>
    deleteStoryCheckpoint(chat.index, chat.conversationId, element.getAttribute('data-checkpoint-id')),
});

const CHAT_PAGE_CHANGE_ACTIONS = Object.freeze({
  chatSelector: (chat, element) => switchChat(chat.index, element.value),
  personaSelector: (chat, element) => changeConversationPersona(chat.index, chat.conversationId, element.value),
  scenarioSelector: (chat, element) => changeConversationScenario(chat.index, chat.conversationId, element.value),
  chatModelSelector: (chat, element) => changeConversationModel(chat.index, chat.conversationId, element.value),
  chatReasoningSelector: (chat, element) => changeConversationReasoning(chat.index, chat.conversationId, element.value),
  chatLustScaleSelector: (chat, element) => changeConversationLustScale(chat.index, chat.conversationId, element.value),
  storyNoteEnabled: (chat, element) => setStoryNoteEnabled(chat.index, chat.conversationId, element.checked),
});

const CHAT_MEMORY_FLUSH_ON_BLUR_IDS = Object.freeze(['storyNote', 'pinnedMemories']);

// The chat page an event happened on, with its character's index and the id of the chat
// it shows, or null for events of any other page.
function chatPageOf(event) {
  const root = event.target.closest && event.target.closest('.chat-page[data-character-index]');
  if (!root) return null;
  return {
    root,
    index: Number(root.getAttribute('data-character-index')),
    conversationId: root.getAttribute('data-conversation-id'),
  };
}

// One set of delegated listeners for every chat page the page area will ever show, bound
// once at start-up; each event finds its character through the chat page it came from.
export function bindChatPageControls(area) {
  area.addEventListener('click', (event) => {
    const chat = chatPageOf(event);
    const control = chat && event.target.closest('[data-chat-action]');
    if (!control || control.disabled) return;
    const action = CHAT_PAGE_CLICK_ACTIONS[control.getAttribute('data-chat-action')];
    if (!action) return;
    if (control.closest('.chat-actions-menu')) control.closest('.chat-actions-menu').hidden = true;
    action(chat, control);
  });
  area.addEventListener('change', (event) => {
    const chat = chatPageOf(event);
    const action = chat && CHAT_PAGE_CHANGE_ACTIONS[event.target.id];
    if (action) action(chat, event.target);
  });
  area.addEventListener('input', (event) => {
    const chat = chatPageOf(event);
    if (chat && CHAT_MEMORY_FIELD_NAMES.includes(event.target.id))
      saveChatMemoryField(chat.index, chat.conversationId, event.target.id, event.target.value);
  });
  area.addEventListener('focusout', (event) => {
    const chat = chatPageOf(event);
    if (chat && CHAT_MEMORY_FLUSH_ON_BLUR_IDS.includes(event.target.id)) flushChatMemorySave(chat.index, chat.conversationId);
  });
  area.addEventListener('keydown', (event) => {
    const chat = chatPageOf(event);
    if (chat && event.target.id === 'chatInput') handleChatKeydown(event, chat.index, chat.conversationId);
  });
}
