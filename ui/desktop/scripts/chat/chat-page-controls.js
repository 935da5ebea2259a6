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

const CHAT_PAGE_CLICK_ACTIONS = Object.freeze({
  showCharacterDetails: (index) => callPageFunction('showCharacterDetails', index),
  toggleStoryToolsSidebar: () => toggleStoryToolsSidebar(),
  createNewChat: (index) => createNewChat(index),
  toggleChatActionsMenu: (index, element) => toggleChatActionsMenu(element),
  renameActiveChat: (index) => renameActiveChat(index),
  exportActiveChat: (index) => callPageFunction('exportActiveChat', index),
  deleteActiveChat: (index) => deleteActiveChat(index),
  showEarlierChatMessages: (index) => showEarlierChatMessages(index),
  beginChatMessageEdit: (index, element) => beginChatMessageEdit(index, readMessageIndexAttribute(element)),
  deleteChatMessage: (index, element) => deleteChatMessage(index, readMessageIndexAttribute(element)),
  saveChatMessageEdit: (index, element) => saveChatMessageEdit(index, readMessageIndexAttribute(element)),
  cancelChatMessageEdit: (index) => cancelChatMessageEdit(index),
  regenerateLatestCharacterResponse: (index) => regenerateLatestCharacterResponse(index),
  continueChatStory: (index) => continueChatStory(index),
  clearChat: (index) => clearChat(index),
  sendChatMessage: (index) => sendChatMessage(index),
  updateMemoryLogManually: (index) => updateMemoryLogManually(index),
  addCanonLock: (index) => addCanonLock(index),
  removeCanonLock: (index, element) => removeCanonLock(index, element.getAttribute('data-lock-id')),
  addSceneCastMember: (index) => addSceneCastMember(index),
  startSceneCastMemberEdit: (index, element) => startSceneCastMemberEdit(index, element.getAttribute('data-member-id')),
  saveSceneCastMemberEdit: (index, element) => saveSceneCastMemberEdit(index, element.getAttribute('data-member-id')),
  cancelSceneCastMemberEdit: (index) => cancelSceneCastMemberEdit(index),
  removeSceneCastMember: (index, element) => removeSceneCastMember(index, element.getAttribute('data-member-id')),
  createStoryCheckpoint: (index) => createStoryCheckpoint(index),
  restoreCheckpointAsBranch: (index, element) => restoreCheckpointAsBranch(index, element.getAttribute('data-checkpoint-id')),
  deleteStoryCheckpoint: (index, element) => deleteStoryCheckpoint(index, element.getAttribute('data-checkpoint-id')),
});

const CHAT_PAGE_CHANGE_ACTIONS = Object.freeze({
  chatSelector: (index, element) => switchChat(index, element.value),
  personaSelector: (index, element) => changeConversationPersona(index, element.value),
  scenarioSelector: (index, element) => changeConversationScenario(index, element.value),
  chatModelSelector: (index, element) => changeConversationModel(index, element.value),
  chatReasoningSelector: (index, element) => changeConversationReasoning(index, element.value),
  chatLustScaleSelector: (index, element) => changeConversationLustScale(index, element.value),
  storyNoteEnabled: (index, element) => setStoryNoteEnabled(index, element.checked),
});

const CHAT_MEMORY_FLUSH_ON_BLUR_IDS = Object.freeze(['storyNote', 'pinnedMemories']);

// The chat page an event happened on, with its character's index, or null for events of
// any other page.
function chatPageOf(event) {
  const root = event.target.closest && event.target.closest('.chat-page[data-character-index]');
  return root ? { root, index: Number(root.getAttribute('data-character-index')) } : null;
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
    action(chat.index, control);
  });
  area.addEventListener('change', (event) => {
    const chat = chatPageOf(event);
    const action = chat && CHAT_PAGE_CHANGE_ACTIONS[event.target.id];
    if (action) action(chat.index, event.target);
  });
  area.addEventListener('input', (event) => {
    const chat = chatPageOf(event);
    if (chat && CHAT_MEMORY_FIELD_NAMES.includes(event.target.id))
      saveChatMemoryField(chat.index, event.target.id, event.target.value);
  });
  area.addEventListener('focusout', (event) => {
    const chat = chatPageOf(event);
    if (chat && CHAT_MEMORY_FLUSH_ON_BLUR_IDS.includes(event.target.id)) flushChatMemorySave(chat.index);
  });
  area.addEventListener('keydown', (event) => {
    const chat = chatPageOf(event);
    if (chat && event.target.id === 'chatInput') handleChatKeydown(event, chat.index);
  });
}
