// The chat's page state: which conversations have work running, the one open message
// editor and the notice after an edit, the Story Tools panel, how many messages are shown,
// and the pending saves of the memory fields. None of it is saved with the library.

// Conversations with work running; a second request for one of them is refused. The
// phone's chat turn checks and sets `generatingConversationIds` too.
export const generatingConversationIds = new Set();
export const regeneratingConversationIds = new Set();
export const updatingMemoryConversationIds = new Set();
// Conversation id to "manual" or "automatic" while its Memory Log update runs.
export const memoryLogUpdateModeByConversationId = new Map();

// { conversationId, messageIndex } of the one open inline message editor.
export let editingChatMessage = null;
// { conversationId, text } of the notice shown after an edit, a delete or a regenerate.
export let chatEditNotice = null;
// { conversationId, memberId } of the one Scene Cast entry being edited.
export let editingSceneCastMember = null;
export let storyToolsSidebarCollapsed = false;

// A long chat opens with only its newest messages on the page, so the page is drawn at
// once however long the chat has grown; each "Show earlier messages" adds this many more.
export const CHAT_MESSAGE_WINDOW_SIZE = 100;
// How many of the newest messages of the shown chat are on the page. It outlives redraws,
// so a reply does not take back what the user opened, and starts again with every chat
// that becomes the active one.
export let shownChatMessageCount = CHAT_MESSAGE_WINDOW_SIZE;

// What the chat page showed at its last drawing, so an action finds what the user pointed
// at even when the library changed underneath (the paired phone changes chats at any
// time): { conversationId, messages } holds the message records in the order they were
// drawn, and { conversationId, storyNote, pinnedMemories, memoryLog } the memory texts
// the boxes were filled with, kept up to date as the user types into them.
export let shownChatMessages = null;
export let shownChatMemoryTexts = null;

// Debounced saves of the chat memory fields, by conversation id.
export const chatMemorySaveTimers = new Map();
// Raised by each Clear Conversation, so a Memory Log answer that was asked for before the
// clear knows it belongs to messages that are gone.
export const chatClearCountsByConversationId = new Map();

export function setEditingChatMessage(value) {
  editingChatMessage = value;
}

export function setChatEditNotice(value) {
  chatEditNotice = value;
}

export function setEditingSceneCastMember(value) {
  editingSceneCastMember = value;
}

export function setStoryToolsSidebarCollapsed(value) {
  storyToolsSidebarCollapsed = value;
}

export function setShownChatMessages(value) {
  shownChatMessages = value;
}

export function setShownChatMemoryTexts(value) {
  shownChatMemoryTexts = value;
}

export function setShownChatMessageCount(value) {
  shownChatMessageCount = value;
}
