// The chat page. It keeps no state of its own: every render rebuilds the whole page from
// the library and the page state, and every change calls showChat again. The one exception
// is "Show earlier messages", which adds older messages above the shown ones in place.
// Controls carry data attributes only; the listeners of chat-page-controls.js call the actions.

import {
  buildChatLustScaleOptions,
  buildChatModelOptions,
  buildReasoningModeOptions,
  getChatLustScaleInfo,
  getChatModelInfo,
  normalizeReasoningEnabled,
} from '../library/chat-catalogs.js';
import { findConversationById, getChatCollection } from '../library/conversations.js';
import { keepDataImageSource } from '../library/image-sources.js';
import { characters } from '../library/library-state.js';
import { looseText } from '../library/loose-values.js';
import { getConversationModelId } from '../library/profile.js';
import { buildProfilePersonaOptions, buildProfileScenarioOptions } from '../library/record-options.js';
import { getConversationCanonLocks, getConversationSceneCast, normalizeCheckpoints } from '../library/story-tools.js';
import {
  MEMORY_LOG_CHARACTER_LIMIT,
  PINNED_MEMORIES_CHARACTER_LIMIT,
  STORY_NOTE_CHARACTER_LIMIT,
} from '../library/text-limits.js';
import { escapeHtml, formatMessageText } from '../shell/markdown.js';
import { setMirrowvaleAiSurfaceTarget, setSidebarActivePage } from '../shell/navigation-rail.js';
import { callPageFunction } from '../shell/page-functions.js';
import {
  CHAT_MESSAGE_WINDOW_SIZE,
  chatEditNotice,
  editingChatMessage,
  generatingConversationIds,
  memoryLogUpdateModeByConversationId,
  regeneratingConversationIds,
  setChatEditNotice,
  setShownChatMemoryTexts,
  setShownChatMessageCount,
  setShownChatMessages,
  shownChatMessageCount,
  shownChatMessages,
  storyToolsSidebarCollapsed,
  updatingMemoryConversationIds,
} from './chat-state.js';
import { updateChatMemoryCounters } from './field-counters.js';
import { buildPersonaConsistencyWarningMarkup } from './persona-diagnostics.js';
import { buildStoryToolsMarkup } from './story-tools-markup.js';
import { CONTEXT_LIMIT_WARNING_PREFIX, getConversationContextValidation } from './text-budgets.js';

const CHAT_MESSAGE_EDITOR_HELP =
  'This changes the saved chat history used for future replies. Update the Memory Log on the right if you change an important story fact.';
const MEMORY_LOG_HELP =
  'A concise running log of key events. Update adds new entries without rewriting what is already here. Mirrowvale also adds entries automatically after every 10 new visible chat messages. A manual Update does not restart that automatic 10-message count.';
const STORY_NOTE_HELP =
  'A temporary, chat-specific instruction that guides this story without changing the Character, Scenario, Persona, or Memory Log.';
const STORY_NOTE_PLACEHOLDER =
  'Example: Keep the pacing slow and tense. {{char}} does not trust {{user}} yet. Do not time-skip or resolve the conflict quickly.';
const PINNED_MEMORIES_PLACEHOLDER = 'Example: {{user}} and Rose are dating. Rose knows {{user}} is afraid of thunderstorms.';
// The desktop deletes its own chats only through its own page, which then shows another
// chat at once; a shown chat that vanishes underneath was deleted on the phone.
function describeShownChatGone(openTitle) {
  return `The chat you had open was deleted from your phone, so nothing was changed. "${openTitle}" is open now.`;
}
const MEMORY_LOG_PLACEHOLDER =
  'Example: Rose and {{user}} went to the river after practice. They agreed to keep their relationship private from the team.';

function getChatPageRoot() {
  return document.querySelector('#page > .chat-page');
}

function isChatPageShowing(index) {
  const root = getChatPageRoot();
  return Boolean(root) && root.getAttribute('data-character-index') === String(index);
}

// The id of the chat the page shows for the character, or null when no chat page of that
// character is showing.
export function getShownConversationId(index) {
  return isChatPageShowing(index) ? getChatPageRoot().getAttribute('data-conversation-id') : null;
}

// Work that ends in the background (a reply, a Memory Log update, an awaited save, a change
// from the phone) shows its result only on the chat page it belongs to: it never replaces
// another page, where the user may hold unsaved work, and so never switches the AI runtime
// either. The page keeps showing the chat it showed, which need not be the active one: the
// phone's new chat becomes active without taking the desktop's page away from the user.
export function rerenderChatIfShowing(index, { keepScroll = false } = {}) {
  const shownId = getShownConversationId(index);
  if (shownId !== null) showChat(index, shownId, { keepScroll });
}

function deriveChatPageState(index, conversation) {
  const id = conversation.id;
  const validation = getConversationContextValidation(index, conversation);
  return {
    generating: generatingConversationIds.has(id),
    regenerating: regeneratingConversationIds.has(id),
    updatingMemory: updatingMemoryConversationIds.has(id),
    memoryMode: memoryLogUpdateModeByConversationId.get(id) === 'manual' ? 'manual' : 'automatic',
    editorOpen: Boolean(editingChatMessage) && editingChatMessage.conversationId === id,
    gatePasses: validation.isValid,
    issues: validation.issues,
  };
}

function disabledIf(condition) {
  return condition ? ' disabled' : '';
}

function getChatStatusLine(state, conversation) {
  if (state.regenerating) return { text: 'Mirrowvale is generating a replacement response...', thinking: true };
  if (state.generating) return { text: 'Mirrowvale is thinking...', thinking: true };
  if (state.updatingMemory) {
    const text = state.memoryMode === 'manual' ? 'Adding new entries to the Memory Log...' : 'Updating Memory Log...';
    return { text, thinking: true };
  }
  if (state.editorOpen) {
    return { text: 'Editing a saved chat message. Save or cancel the edit before sending a new reply.', thinking: true };
  }
  const style = getChatModelInfo(getConversationModelId(conversation));
  return {
    text: `${style.label} selected. ${style.description} Mirrowvale swaps the loaded local model when you send the next reply.`,
    thinking: false,
  };
}

function getSendButtonLabel(state) {
  if (state.regenerating) return 'Regenerating...';
  if (state.generating) return 'Thinking...';
  if (state.editorOpen) return 'Finish Editing';
  return 'Send';
}

function getMemorySaveStatusText(state) {
  if (!state.updatingMemory) return 'Saved';
  return state.memoryMode === 'manual' ? 'Adding new Memory Log entries...' : 'Updating automatically...';
}

function formatChatMessageCount(count) {
  return count === 1 ? `${count} message` : `${count} messages`;
}

function buildChatHeaderMarkup(character, conversation) {
  const name = looseText(character.name);
  const imageData = keepDataImageSource(character.imageData);
  const avatar = imageData
    ? `<img class="chat-avatar" src="${escapeHtml(imageData)}" alt="${escapeHtml(name)}">`
    : '<div class="chat-avatar chat-avatar-placeholder">No Image</div>';
  return `
    <header class="chat-header">
      ${avatar}
      <div class="chat-header-text">
        <div class="chat-header-eyebrow">Active Character</div>
        <h2 class="chat-header-name">${escapeHtml(name)}</h2>
        <div class="chat-header-title">${escapeHtml(conversation.title)}</div>
      </div>
      <div class="chat-header-actions" aria-label="Chat page actions">
        <button type="button" data-chat-action="showCharacterDetails">Character</button>
        <button type="button" data-chat-action="toggleStoryToolsSidebar">Story Tools</button>
        <button type="button" class="primary" data-chat-action="createNewChat">New Chat</button>
        <div class="chat-actions-menu-wrap">
          <button type="button" class="chat-actions-menu-button" title="More chat actions" aria-label="More chat actions" aria-expanded="false" data-chat-action="toggleChatActionsMenu">•••</button>
          <div class="chat-actions-menu" hidden>
            <button type="button" data-chat-action="renameActiveChat">Rename Chat</button>
            <button type="button" data-chat-action="exportActiveChat">Export Chat</button>
            <button type="button" class="danger" data-chat-action="deleteActiveChat">Delete Chat</button>
          </div>
        </div>
      </div>
    </header>`;
}

function buildChatSettingsMarkup(collection, conversation, state) {
  const chatOptions = collection.conversations
    .map((chat) => {
      const selectedAttribute = chat.id === conversation.id ? ' selected' : '';
      return `<option value="${escapeHtml(chat.id)}"${selectedAttribute}>${escapeHtml(chat.title)}</option>`;
    })
    .join('');
  const lockedWhileBusy = disabledIf(state.generating || state.regenerating || state.updatingMemory || state.editorOpen);
  const reasoningEnabled = normalizeReasoningEnabled(conversation.reasoningEnabled, conversation.modelId);
  return `
    <section class="chat-settings-card" aria-label="Conversation settings">
      <h3>Conversation Settings</h3>
      <p class="chat-settings-line">These choices apply to this chat.</p>
      <div class="chat-settings-grid">
        <label class="chat-setting">Chat
          <select id="chatSelector">${chatOptions}</select>
        </label>
        <label class="chat-setting">Persona
          <select id="personaSelector">${buildProfilePersonaOptions(conversation.personaId)}</select>
        </label>
        <label class="chat-setting">Scenario
          <select id="scenarioSelector" title="A custom scenario replaces this character's built-in Scenario for future AI replies."${lockedWhileBusy}>${buildProfileScenarioOptions(conversation.scenarioId)}</select>
        </label>
        <label class="chat-setting">Chat Style
          <select id="chatModelSelector" title="Changes the writing and roleplay behavior without changing the installed model."${lockedWhileBusy}>${buildChatModelOptions(getConversationModelId(conversation))}</select>
        </label>
        <label class="chat-setting">Reasoning
          <select id="chatReasoningSelector" title="Reasoning performs a deeper continuity and instruction pass before the reply and may take longer."${lockedWhileBusy}>${buildReasoningModeOptions(reasoningEnabled)}</select>
        </label>
      </div>
    </section>`;
}

function buildChatMessageMarkup(character, message, position, messageCount, state, actionsDisabled) {
  const isUser = message.role === 'user';
  const speaker = isUser ? 'You' : looseText(character.name);
  const editing = state.editorOpen && editingChatMessage.messageIndex === position;
  const classes = `chat-message ${isUser ? 'user' : 'character'}${editing ? ' is-editing' : ''}`;
  const head = `<div class="${classes}"><div class="chat-message-speaker">${escapeHtml(speaker)}</div>`;
  if (editing) {
    return (
      head
      + `<textarea id="chatMessageEditor" class="chat-message-editor" aria-label="Edit ${escapeHtml(speaker)} message" data-message-index="${position}">${escapeHtml(message.text)}</textarea>`
      + `<p class="chat-message-editor-help">${escapeHtml(CHAT_MESSAGE_EDITOR_HELP)}</p>`
      + '<div class="chat-message-actions">'
      + `<button type="button" class="primary" data-chat-action="saveChatMessageEdit" data-message-index="${position}">Save Changes</button>`
      + '<button type="button" data-chat-action="cancelChatMessageEdit">Cancel</button>'
      + '</div></div>'
    );
  }
  const isLast = position === messageCount - 1;
  let actions =
    `<button type="button" data-chat-action="beginChatMessageEdit" data-message-index="${position}"${actionsDisabled}>Edit</button>`
    + `<button type="button" data-chat-action="deleteChatMessage" data-message-index="${position}"${actionsDisabled}>Delete</button>`;
  if (isLast && !isUser) {
    if (position > 0) {
      actions += `<button type="button" data-chat-action="regenerateLatestCharacterResponse" data-message-index="${position}"${actionsDisabled}>Regenerate</button>`;
    }
    actions += `<button type="button" data-chat-action="continueChatStory" data-message-index="${position}" title="Generate the character's next in-story response without adding a user message"${actionsDisabled}>Next</button>`;
  }
  return (
    head
    + `<div class="chat-message-text">${formatMessageText(message.text)}</div>`
    + (isUser ? '' : buildPersonaConsistencyWarningMarkup(message))
    + `<div class="chat-message-actions">${actions}</div></div>`
  );
}

// The blocks of the messages from position `from` up to, not including, `to`. Each keeps
// its position in the whole conversation, which is what the message actions address.
function buildChatMessagesMarkup(character, messages, from, to, state) {
  const actionsDisabled = disabledIf(state.generating || state.updatingMemory || state.editorOpen);
  let markup = '';
  for (let position = from; position < to; position += 1) {
    markup += buildChatMessageMarkup(character, messages[position], position, messages.length, state, actionsDisabled);
  }
  return markup;
}

// The position of the oldest message on the page.
function getFirstShownMessagePosition(messageCount) {
  return Math.max(0, messageCount - shownChatMessageCount);
}

// A message open in the inline editor is always on the page: when it is older than the
// window, the window grows to include it and keeps that size, so the edited message stays
// in view after the editor closes.
function growWindowToEditedMessage(conversation, state) {
  if (!state.editorOpen) return;
  const needed = conversation.messages.length - editingChatMessage.messageIndex;
  if (needed > shownChatMessageCount) setShownChatMessageCount(needed);
}

const SHOW_EARLIER_MESSAGES_BUTTON =
  '<button type="button" class="secondary chat-show-earlier" data-chat-action="showEarlierChatMessages">Show earlier messages</button>';

function buildChatColumnMarkup(character, conversation, state) {
  const messages = conversation.messages;
  const firstShown = getFirstShownMessagePosition(messages.length);
  const messageMarkup =
    (firstShown > 0 ? SHOW_EARLIER_MESSAGES_BUTTON : '')
    + buildChatMessagesMarkup(character, messages, firstShown, messages.length, state);
  const status = getChatStatusLine(state, conversation);
  const notice =
    chatEditNotice && chatEditNotice.conversationId === conversation.id
      ? `<p class="chat-edit-notice">${escapeHtml(chatEditNotice.text)}</p>`
      : '';
  const warning = state.gatePasses
    ? ''
    : `<p id="contextLimitWarning" class="context-limit-warning">${escapeHtml(CONTEXT_LIMIT_WARNING_PREFIX + state.issues.join(' '))}</p>`;
  return `
    <div class="chat-column">
      <section class="chat-conversation-box">
        <div class="chat-conversation-heading">
          <h3>Conversation</h3>
          <span class="chat-message-count">${formatChatMessageCount(messages.length)}</span>
          <span class="chat-badge">Stored locally</span>
        </div>
        <div id="chatMessages" class="chat-messages">${messageMarkup}</div>
      </section>
      <p class="chat-status${status.thinking ? ' thinking' : ''}">${escapeHtml(status.text)}</p>
      ${notice}
      ${warning}
      <div class="chat-composer">
        <textarea id="chatInput" placeholder="Write your next message..."${disabledIf(state.editorOpen)}></textarea>
        <div class="chat-composer-row">
          <button type="button" data-chat-action="clearChat"${disabledIf(state.generating)}>Clear Conversation</button>
          <span class="chat-composer-hint">Enter to send · Shift+Enter for a new line</span>
          <button type="button" id="sendChatButton" class="primary" data-chat-action="sendChatMessage"${disabledIf(state.generating || state.editorOpen || !state.gatePasses)}>${escapeHtml(getSendButtonLabel(state))}</button>
        </div>
      </div>
    </div>`;
}

function buildStoryMemoryMarkup(conversation, state) {
  const storyNoteEnabled = conversation.storyNoteEnabled === true;
  const storyNoteBody = storyNoteEnabled
    ? `<p class="chat-field-help">${escapeHtml(STORY_NOTE_HELP)}</p>`
      + `<textarea id="storyNote" maxlength="${STORY_NOTE_CHARACTER_LIMIT}" placeholder="${escapeHtml(STORY_NOTE_PLACEHOLDER)}">${escapeHtml(looseText(conversation.storyNote))}</textarea>`
      + '<div id="storyNoteCounter" class="field-counter"></div>'
    : '<p class="chat-field-help">Not included in AI context. Enable this to add a chat-specific story instruction.</p>';
  const updateDisabled = disabledIf(
    state.generating || state.regenerating || state.updatingMemory || state.editorOpen || !state.gatePasses
  );
  return `
    <details class="chat-sidebar-section" open>
      <summary><span class="chat-sidebar-section-title">Story Memory</span><span class="chat-sidebar-section-subtitle">Notes and long-term chat memory</span></summary>
      <div class="chat-memory-field">
        <div class="chat-memory-field-head">
          <span class="chat-memory-field-label">Story Note</span>
          <label class="chat-story-note-switch"><input type="checkbox" id="storyNoteEnabled"${storyNoteEnabled ? ' checked' : ''}> ${storyNoteEnabled ? 'Enabled' : 'Disabled'}</label>
        </div>
        ${storyNoteBody}
      </div>
      <div class="chat-memory-field">
        <div class="chat-memory-field-head"><span class="chat-memory-field-label">Pinned Memories</span></div>
        <p class="chat-field-help">Important facts you want the character to always keep in mind for this story.</p>
        <textarea id="pinnedMemories" maxlength="${PINNED_MEMORIES_CHARACTER_LIMIT}" placeholder="${escapeHtml(PINNED_MEMORIES_PLACEHOLDER)}">${escapeHtml(looseText(conversation.pinnedMemories))}</textarea>
        <div id="pinnedMemoriesCounter" class="field-counter"></div>
      </div>
      <div class="chat-memory-field">
        <div class="chat-memory-field-head">
          <span class="chat-memory-field-label">Memory Log</span>
          <button type="button" data-chat-action="updateMemoryLogManually"${updateDisabled}>Update</button>
        </div>
        <p class="chat-field-help">${escapeHtml(MEMORY_LOG_HELP)}</p>
        <textarea id="memoryLog" maxlength="${MEMORY_LOG_CHARACTER_LIMIT}" placeholder="${escapeHtml(MEMORY_LOG_PLACEHOLDER)}"${disabledIf(state.updatingMemory)}>${escapeHtml(looseText(conversation.memoryLog))}</textarea>
        <div class="chat-memory-field-foot">
          <span id="memoryLogCounter" class="field-counter"></span>
          <span id="memorySaveStatus" class="chat-memory-save-status">${escapeHtml(getMemorySaveStatusText(state))}</span>
        </div>
      </div>
    </details>`;
}

function buildChatSidebarMarkup(index, conversation, state) {
  const lustScale = getChatLustScaleInfo(conversation.lustScale);
  const lockedWhileBusy = disabledIf(state.generating || state.regenerating || state.updatingMemory || state.editorOpen);
  const toolsDisabled = disabledIf(state.generating || state.updatingMemory || state.editorOpen);
  const storyTools = buildStoryToolsMarkup(
    index,
    conversation,
    getConversationCanonLocks(conversation),
    getConversationSceneCast(conversation),
    normalizeCheckpoints(conversation.checkpoints),
    toolsDisabled
  );
  return `
    <aside id="chatStorySidebar" class="chat-story-sidebar${storyToolsSidebarCollapsed ? ' is-collapsed' : ''}">
      <div class="chat-story-sidebar-header">
        <div class="chat-story-sidebar-heading">
          <h3>Story Tools</h3>
          <p>Memory, canon, cast, and branches for this chat.</p>
        </div>
        <button type="button" class="chat-story-sidebar-toggle" title="Collapse story tools sidebar" aria-label="Collapse story tools sidebar" data-chat-action="toggleStoryToolsSidebar">›</button>
      </div>
      <div class="chat-story-sidebar-content">
        <details class="chat-sidebar-section" open>
          <summary><span class="chat-sidebar-section-title">Story Settings</span><span class="chat-sidebar-section-subtitle">Chat pacing and direction</span></summary>
          <label class="chat-setting">Chat Lust Scale
            <select id="chatLustScaleSelector" title="${escapeHtml(lustScale.description)}"${lockedWhileBusy}>${buildChatLustScaleOptions(conversation.lustScale)}</select>
          </label>
          <p class="chat-field-help">${escapeHtml(lustScale.description)}</p>
        </details>
        ${buildStoryMemoryMarkup(conversation, state)}
        ${storyTools}
      </div>
    </aside>`;
}

function buildChatPageMarkup(index, character, collection, conversation, state) {
  return (
    `<section class="chat-page" data-character-index="${index}" data-conversation-id="${escapeHtml(conversation.id)}">`
    + buildChatHeaderMarkup(character, conversation)
    + buildChatSettingsMarkup(collection, conversation, state)
    + `<div id="chatMainGrid" class="chat-main-grid${storyToolsSidebarCollapsed ? ' is-story-tools-collapsed' : ''}">`
    + buildChatColumnMarkup(character, conversation, state)
    + buildChatSidebarMarkup(index, conversation, state)
    + '</div></section>'
  );
}

// Fields whose text the user is still writing: the composer and the story tool forms. A
// redraw of the same chat puts their text back, so nothing typed is lost to a reply or a
// change from the phone arriving meanwhile. The memory boxes are not among them: what they
// hold is stored as it is typed, and they show the stored text.
const CHAT_DRAFT_FIELD_IDS = Object.freeze([
  'chatInput',
  'canonLockCategory',
  'canonLockText',
  'sceneCastName',
  'sceneCastStatus',
  'sceneCastNotes',
]);
// The Scene Cast edit form belongs to one member; its text goes back only into that
// member's form.
const SCENE_CAST_EDIT_FIELD_IDS = Object.freeze(['sceneCastEditName', 'sceneCastEditStatus', 'sceneCastEditNotes']);

function readFieldValues(ids) {
  const values = {};
  for (const id of ids) {
    const field = document.getElementById(id);
    if (field) values[id] = field.value;
  }
  return values;
}

function writeFieldValues(values) {
  for (const [id, value] of Object.entries(values)) {
    const field = document.getElementById(id);
    if (field) field.value = value;
  }
}

// Where the user was on the page: the text field that had the focus with its selection,
// which sections were open, and how far the messages were scrolled.
function readChatPlace(root) {
  const focused = document.activeElement;
  const hasFocus = focused && focused !== document.body && root.contains(focused) && focused.id;
  return {
    focusId: hasFocus && /^(TEXTAREA|INPUT)$/.test(focused.tagName) ? focused.id : '',
    selection: hasFocus && typeof focused.selectionStart === 'number' ? [focused.selectionStart, focused.selectionEnd] : null,
    openSections: Array.from(root.querySelectorAll('details')).map((section) => section.open),
    messagesScrollTop: document.getElementById('chatMessages') ? document.getElementById('chatMessages').scrollTop : 0,
  };
}

// What the user typed and has not stored yet, and where they were, for the chat page of
// this character that is showing now; null when another page shows.
function readChatDrafts(index) {
  if (!isChatPageShowing(index)) return null;
  const root = getChatPageRoot();
  const editor = document.getElementById('chatMessageEditor');
  const castSave = root.querySelector('[data-chat-action="saveSceneCastMemberEdit"]');
  return {
    conversationId: root.getAttribute('data-conversation-id'),
    fields: readFieldValues(CHAT_DRAFT_FIELD_IDS),
    castEditMemberId: castSave ? castSave.getAttribute('data-member-id') : null,
    castEditFields: readFieldValues(SCENE_CAST_EDIT_FIELD_IDS),
    editorIndex: editor ? Number(editor.getAttribute('data-message-index')) : null,
    editor: editor ? editor.value : '',
    place: readChatPlace(root),
  };
}

// A redraw of the chat it was read from gets every draft back. When that chat has gone
// (deleted from the phone) the page shows another one, and only the unsent message moves
// over with the user, never half a form meant for the chat that is gone.
function restoreChatDrafts(drafts, conversationId, goneConversationId) {
  if (!drafts) return;
  if (drafts.conversationId !== conversationId) {
    if (drafts.conversationId === goneConversationId) writeFieldValues({ chatInput: drafts.fields.chatInput || '' });
    return;
  }
  writeFieldValues(drafts.fields);
  const castSave = document.querySelector('#page [data-chat-action="saveSceneCastMemberEdit"]');
  if (castSave && castSave.getAttribute('data-member-id') === drafts.castEditMemberId) writeFieldValues(drafts.castEditFields);
  const editor = document.getElementById('chatMessageEditor');
  const sameEditor =
    editor
    && drafts.editorIndex !== null
    && editingChatMessage
    && editingChatMessage.conversationId === conversationId
    && editingChatMessage.messageIndex === drafts.editorIndex;
  if (sameEditor) editor.value = drafts.editor;
}

// Puts the user back where they were on a redraw of the same chat; returns whether the
// focus went back to the field that had it.
function restoreChatPlace(drafts, conversationId, { keepScroll }) {
  if (!drafts || drafts.conversationId !== conversationId) return false;
  const sections = getChatPageRoot().querySelectorAll('details');
  if (sections.length === drafts.place.openSections.length) {
    sections.forEach((section, position) => {
      section.open = drafts.place.openSections[position];
    });
  }
  const messageList = document.getElementById('chatMessages');
  if (keepScroll && messageList) messageList.scrollTop = drafts.place.messagesScrollTop;
  const field = drafts.place.focusId ? document.getElementById(drafts.place.focusId) : null;
  if (!field || field.disabled) return false;
  field.focus();
  if (drafts.place.selection && typeof field.setSelectionRange === 'function') field.setSelectionRange(...drafts.place.selection);
  return true;
}

// What this drawing shows of the chat, for the actions that later act on it.
function rememberShownChat(conversation) {
  setShownChatMessages({ conversationId: conversation.id, messages: conversation.messages.slice() });
  setShownChatMemoryTexts({
    conversationId: conversation.id,
    storyNote: looseText(conversation.storyNote),
    pinnedMemories: looseText(conversation.pinnedMemories),
    memoryLog: looseText(conversation.memoryLog),
  });
}

// Adds the previous window of messages above the shown ones without drawing the page again,
// so typed text, open sections and the editor stay as they are. The messages that were on
// screen stay where they were: the list scrolls down by whatever the new ones moved them.
export function showEarlierChatMessages(index) {
  const list = document.getElementById('chatMessages');
  const button = list && list.querySelector(':scope > .chat-show-earlier');
  const conversation = button ? findConversationById(index, getShownConversationId(index)) : null;
  // A chat that went away is shown anew by the redraw that follows its change.
  if (!conversation) return;
  const messages = conversation.messages;
  const drawn = shownChatMessages;
  if (!drawn || drawn.conversationId !== conversation.id || drawn.messages.length !== messages.length) {
    // Messages came or went since the page was drawn, so the positions on the page no
    // longer fit the list: the page is drawn anew with the larger window instead.
    setShownChatMessageCount(shownChatMessageCount + CHAT_MESSAGE_WINDOW_SIZE);
    showChat(index, conversation.id);
    return;
  }
  const firstShown = getFirstShownMessagePosition(messages.length);
  // The count is not cut to the chat's length: when everything is shown, replies that
  // come later are added without hiding the oldest messages again.
  setShownChatMessageCount(shownChatMessageCount + CHAT_MESSAGE_WINDOW_SIZE);
  const newFirstShown = getFirstShownMessagePosition(messages.length);

  const state = deriveChatPageState(index, conversation);
  const oldestShown = button.nextElementSibling;
  const topBefore = oldestShown ? oldestShown.getBoundingClientRect().top : 0;
  button.insertAdjacentHTML('afterend', buildChatMessagesMarkup(characters[index], messages, newFirstShown, firstShown, state));
  if (newFirstShown === 0) button.remove();
  if (oldestShown) list.scrollTop += oldestShown.getBoundingClientRect().top - topBefore;
}

function focusAtEnd(textArea) {
  textArea.focus();
  const end = textArea.value.length;
  textArea.setSelectionRange(end, end);
}

// The chat page of the character, showing the chat with `conversationId` when the
// character still has it, else the active chat. A chat that was asked for by id and is gone
// (the phone deleted it while the page showed it) is named in a notice above the composer,
// and the unsent message moves to the chat shown instead. `keepScroll` leaves the messages
// where the user had scrolled them, for a redraw that adds none.
export function showChat(index, conversationId = null, { keepScroll = false } = {}) {
  const page = document.getElementById('page');
  if (!page) return;
  if (!characters[index]) {
    // A flow that outlived its character has nothing of its own to show.
    callPageFunction('showCharacters');
    return;
  }
  setMirrowvaleAiSurfaceTarget('chat');
  setSidebarActivePage('characters');

  const character = characters[index];
  const drafts = readChatDrafts(index);
  const asked = conversationId === null ? null : findConversationById(index, conversationId);
  const shownChatGone = conversationId !== null && !asked;
  const collection = getChatCollection(index);
  const conversation = collection.conversations.find((entry) => entry.id === (asked ? asked.id : collection.activeChatId));
  if (shownChatGone) setChatEditNotice({ conversationId: conversation.id, text: describeShownChatGone(conversation.title) });
  const state = deriveChatPageState(index, conversation);
  growWindowToEditedMessage(conversation, state);
  page.innerHTML = buildChatPageMarkup(index, character, collection, conversation, state);
  rememberShownChat(conversation);
  restoreChatDrafts(drafts, conversation.id, shownChatGone ? conversationId : null);
  const focusKept = restoreChatPlace(drafts, conversation.id, { keepScroll });

  const editor = document.getElementById('chatMessageEditor');
  const messageList = document.getElementById('chatMessages');
  if (editor) {
    const block = editor.closest('.chat-message');
    if (block && typeof block.scrollIntoView === 'function') block.scrollIntoView({ block: 'center' });
    if (!focusKept) focusAtEnd(editor);
  } else if (messageList && !keepScroll) {
    messageList.scrollTop = messageList.scrollHeight;
    // Focusing the composer would bring no more than its first line into view. The style
    // sheet sizes the list so that the column fits in the window, and with the whole column
    // in view the newest messages, the composer and Send are on screen together.
    messageList.closest('.chat-column').scrollIntoView({ block: 'nearest' });
  }
  updateChatMemoryCounters(index, conversation.id);
  if (!focusKept && !state.generating && !state.editorOpen && state.gatePasses) {
    const composer = document.getElementById('chatInput');
    if (composer) composer.focus();
  }
}
