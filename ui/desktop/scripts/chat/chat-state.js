// The chat's page state: which conversations have work running, the one open message
// editor and the notice after an edit, the Story Tools panel, and the pending saves of
// the memory fields. None of it is saved with the library.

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
