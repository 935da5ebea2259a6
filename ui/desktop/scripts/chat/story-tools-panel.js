// The actions behind the story tool sections of the chat page's sidebar (Canon Locks,
// Scene Cast, Checkpoints & Branches). Every action works on the chat the page shows,
// found again by its id.

import { incrementCharacterUsageStat, makeChatId } from '../library/conversations.js';
import { chats } from '../library/library-state.js';
import { saveChatsToStorage } from '../library/save-queue.js';
import {
  getConversationCanonLocks,
  getConversationSceneCast,
  makeCheckpointSnapshot,
  makeStoryToolId,
  normalizeCanonLock,
  normalizeCheckpoints,
  normalizeSceneCastMember,
} from '../library/story-tools.js';
import {
  CANON_LOCK_MAX_COUNT,
  CANON_LOCK_TOTAL_CHARACTER_LIMIT,
  CHECKPOINT_MAX_COUNT,
  CHECKPOINT_NAME_CHARACTER_LIMIT,
  SCENE_CAST_MAX_COUNT,
  SCENE_CAST_TOTAL_CHARACTER_LIMIT,
} from '../library/text-limits.js';
import { cutToCharacterLimit } from '../shell/text-cut.js';
import { getShownConversationId, showChat } from './chat-page.js';
import {
  CHAT_MESSAGE_WINDOW_SIZE,
  generatingConversationIds,
  setEditingSceneCastMember,
  setShownChatMessageCount,
  setStoryToolsSidebarCollapsed,
  storyToolsSidebarCollapsed,
} from './chat-state.js';
import { isSceneCastMemberInEdit } from './story-tools-markup.js';
import { findShownChat } from './shown-chat.js';

// A title the user types for a branch is cut here; the proposed title is kept whole, even
// when a long checkpoint name makes it longer.
const BRANCH_TITLE_CHARACTER_LIMIT = 120;

// The sidebar is collapsed and opened in place: a render would throw away whatever the
// user has typed into the sidebar's fields.
export function toggleStoryToolsSidebar() {
  setStoryToolsSidebarCollapsed(!storyToolsSidebarCollapsed);
  const sidebar = document.getElementById('chatStorySidebar');
  if (sidebar) sidebar.classList.toggle('is-collapsed', storyToolsSidebarCollapsed);
  const grid = document.getElementById('chatMainGrid');
  if (grid) grid.classList.toggle('is-story-tools-collapsed', storyToolsSidebarCollapsed);
}

// The shown chat as the record stored in the character's collection, together with the
// collection. Changes go to this record itself, since every later lookup rebuilds the
// collection's records from what is stored.
function findStoryChat(index, conversationId) {
  const conversation = findShownChat(index, conversationId);
  return conversation ? { collection: chats[index], conversation } : null;
}

// The chat to work on, or null when it is gone or generating a reply: a refusal for a
// generating chat is silent, since its controls are disabled and only a stale click can
// get here.
function findIdleStoryChat(index, conversationId) {
  const found = findStoryChat(index, conversationId);
  return found && !generatingConversationIds.has(found.conversation.id) ? found : null;
}

// An entry that went into the chat leaves its form, so the redraw that follows does not
// hand the same text back as a draft.
function clearStoryToolsForm(defaults) {
  for (const [fieldId, value] of Object.entries(defaults)) {
    const field = document.getElementById(fieldId);
    if (field) field.value = value;
  }
}

function readStoryToolsText(fieldId) {
  const field = document.getElementById(fieldId);
  return field ? String(field.value).trim() : '';
}

function readStoryToolsChoice(fieldId, fallback) {
  const field = document.getElementById(fieldId);
  return field ? field.value : fallback;
}

function sceneCastCharacterCount(members) {
  return members.reduce((total, member) => total + member.name.length + member.notes.length, 0);
}

// The save may end after the user has left the chat page, so the page is rendered again
// only when it is still showing; a page still on the chat the action started from moves
// to `nextConversationId` (a new branch), one the user switched meanwhile stays where it
// is. A failed save has been shown on the page by the save queue; the change stays in
// memory for the next save, and the page shows it with its next render.
async function saveStoryToolsAndRerender(index, conversationId, nextConversationId = conversationId) {
  try {
    await saveChatsToStorage();
  } catch {
    return;
  }
  const shownId = getShownConversationId(index);
  if (shownId !== null) showChat(index, shownId === conversationId ? nextConversationId : shownId);
}

export async function addCanonLock(index, conversationId) {
  const found = findIdleStoryChat(index, conversationId);
  if (!found) return;
  const text = readStoryToolsText('canonLockText');
  if (!text) {
    alert('Write the fact you want to lock first.');
    return;
  }
  const locks = getConversationCanonLocks(found.conversation);
  if (locks.length >= CANON_LOCK_MAX_COUNT) {
    alert('This chat already has the maximum number of Canon Locks.');
    return;
  }
  const total = locks.reduce((sum, lock) => sum + lock.text.length, 0);
  if (total + text.length > CANON_LOCK_TOTAL_CHARACTER_LIMIT) {
    alert('Canon Locks are at their context limit. Remove or shorten an existing lock first.');
    return;
  }
  locks.push(normalizeCanonLock({ category: readStoryToolsChoice('canonLockCategory', 'Other'), text }));
  found.conversation.canonLocks = locks;
  clearStoryToolsForm({ canonLockCategory: 'Other', canonLockText: '' });
  await saveStoryToolsAndRerender(index, found.conversation.id);
}

export async function removeCanonLock(index, conversationId, lockId) {
  const found = findStoryChat(index, conversationId);
  if (!found) return;
  found.conversation.canonLocks = getConversationCanonLocks(found.conversation).filter((lock) => lock.id !== lockId);
  await saveStoryToolsAndRerender(index, found.conversation.id);
}

// The add form's fields start with "sceneCast", the edit form's with "sceneCastEdit".
// Without a name the user is told so and nothing is read.
function readSceneCastForm(fieldPrefix) {
  const name = readStoryToolsText(fieldPrefix + 'Name');
  if (!name) {
    alert('Give the scene cast member a name first.');
    return null;
  }
  return {
    name,
    status: readStoryToolsChoice(fieldPrefix + 'Status', 'Present'),
    notes: readStoryToolsText(fieldPrefix + 'Notes'),
  };
}

export async function addSceneCastMember(index, conversationId) {
  const found = findIdleStoryChat(index, conversationId);
  if (!found) return;
  const entry = readSceneCastForm('sceneCast');
  if (!entry) return;
  const cast = getConversationSceneCast(found.conversation);
  if (cast.length >= SCENE_CAST_MAX_COUNT) {
    alert('This chat already has the maximum number of Scene Cast members.');
    return;
  }
  if (sceneCastCharacterCount(cast.concat(entry)) > SCENE_CAST_TOTAL_CHARACTER_LIMIT) {
    alert('Scene Cast notes are at their context limit. Remove or shorten an existing entry first.');
    return;
  }
  cast.push(normalizeSceneCastMember(entry));
  found.conversation.sceneCast = cast;
  clearStoryToolsForm({ sceneCastName: '', sceneCastStatus: 'Present', sceneCastNotes: '' });
  await saveStoryToolsAndRerender(index, found.conversation.id);
}

export function startSceneCastMemberEdit(index, conversationId, memberId) {
  const found = findIdleStoryChat(index, conversationId);
  if (!found) return;
  const isMember = getConversationSceneCast(found.conversation).some((member) => member.id === memberId);
  if (!isMember) return;
  setEditingSceneCastMember({ conversationId: found.conversation.id, memberId });
  showChat(index, found.conversation.id);
  // The chat page moves the focus to the composer as it renders; the edit form takes it
  // over once that render is done.
  setTimeout(() => {
    const field = document.getElementById('sceneCastEditName');
    if (field) field.focus();
  }, 0);
}

export function cancelSceneCastMemberEdit(index, conversationId) {
  setEditingSceneCastMember(null);
  showChat(index, conversationId);
}

export async function saveSceneCastMemberEdit(index, conversationId, memberId) {
  const found = findIdleStoryChat(index, conversationId);
  if (!found) return;
  const entry = readSceneCastForm('sceneCastEdit');
  if (!entry) return;
  const cast = getConversationSceneCast(found.conversation);
  const position = cast.findIndex((member) => member.id === memberId);
  if (position < 0) {
    setEditingSceneCastMember(null);
    showChat(index, found.conversation.id);
    return;
  }
  // The member's old name and notes leave the total with the edit, so shortening an
  // entry is accepted even when the chat is at its limit.
  const others = cast.filter((member) => member.id !== memberId);
  if (sceneCastCharacterCount(others.concat(entry)) > SCENE_CAST_TOTAL_CHARACTER_LIMIT) {
    alert('Scene Cast notes are at their context limit. Remove or shorten another entry first.');
    return;
  }
  cast[position] = normalizeSceneCastMember({ ...entry, id: memberId });
  found.conversation.sceneCast = cast;
  setEditingSceneCastMember(null);
  await saveStoryToolsAndRerender(index, found.conversation.id);
}

export async function removeSceneCastMember(index, conversationId, memberId) {
  const found = findStoryChat(index, conversationId);
  if (!found) return;
  const conversation = found.conversation;
  conversation.sceneCast = getConversationSceneCast(conversation).filter((member) => member.id !== memberId);
  if (isSceneCastMemberInEdit(conversation.id, memberId)) setEditingSceneCastMember(null);
  await saveStoryToolsAndRerender(index, conversation.id);
}

export async function createStoryCheckpoint(index, conversationId) {
  const found = findIdleStoryChat(index, conversationId);
  if (!found) return;
  const checkpoints = normalizeCheckpoints(found.conversation.checkpoints);
  const defaultName = 'Checkpoint ' + (checkpoints.length + 1);
  const typed = prompt('Name this checkpoint:', defaultName);
  if (typed === null) return;
  const name = cutToCharacterLimit(String(typed).trim(), CHECKPOINT_NAME_CHARACTER_LIMIT) || defaultName;
  // The name is asked before the count is checked: the limit is only told once the user
  // tries to add one more.
  if (checkpoints.length >= CHECKPOINT_MAX_COUNT) {
    alert('This chat already has the maximum number of checkpoints.');
    return;
  }
  checkpoints.unshift({
    id: makeStoryToolId('checkpoint'),
    name,
    createdAt: new Date().toISOString(),
    snapshot: makeCheckpointSnapshot(found.conversation),
  });
  found.conversation.checkpoints = checkpoints;
  await saveStoryToolsAndRerender(index, found.conversation.id);
}

function findStoryCheckpoint(conversation, checkpointId) {
  return normalizeCheckpoints(conversation.checkpoints).find((checkpoint) => checkpoint.id === checkpointId) || null;
}

export async function deleteStoryCheckpoint(index, conversationId, checkpointId) {
  const found = findStoryChat(index, conversationId);
  if (!found) return;
  const checkpoint = findStoryCheckpoint(found.conversation, checkpointId);
  if (!checkpoint) return;
  if (!confirm('Delete checkpoint "' + checkpoint.name + '"?')) return;
  found.conversation.checkpoints = normalizeCheckpoints(found.conversation.checkpoints).filter(
    (entry) => entry.id !== checkpointId
  );
  await saveStoryToolsAndRerender(index, found.conversation.id);
}

// The branch is a new chat beside its source; the source and its checkpoints stay as they
// were, so a checkpoint can be restored any number of times.
export async function restoreCheckpointAsBranch(index, conversationId, checkpointId) {
  const found = findStoryChat(index, conversationId);
  if (!found) return;
  const source = found.conversation;
  const checkpoint = findStoryCheckpoint(source, checkpointId);
  if (!checkpoint) return;
  const defaultTitle = 'Branch \u2014 ' + checkpoint.name;
  const typed = prompt('Name the new branch:', defaultTitle);
  if (typed === null) return;
  // A fresh copy, so a persona or scenario deleted since the checkpoint reads as none.
  const snapshot = makeCheckpointSnapshot(checkpoint.snapshot);
  const branch = {
    id: makeChatId(),
    title: cutToCharacterLimit(String(typed).trim(), BRANCH_TITLE_CHARACTER_LIMIT) || defaultTitle,
    messages: snapshot.messages,
    modelId: snapshot.modelId,
    reasoningEnabled: snapshot.reasoningEnabled,
    personaId: snapshot.personaId,
    scenarioId: snapshot.scenarioId,
    lustScale: snapshot.lustScale,
    storyNoteEnabled: snapshot.storyNoteEnabled,
    storyNote: snapshot.storyNote,
    pinnedMemories: snapshot.pinnedMemories,
    memoryLog: snapshot.memoryLog,
    lastMemoryLogUpdateAtMessageCount: Math.min(snapshot.lastMemoryLogUpdateAtMessageCount, snapshot.messages.length),
    canonLocks: snapshot.canonLocks,
    sceneCast: snapshot.sceneCast,
    checkpoints: [],
    branchOf: { sourceChatId: source.id, sourceCheckpointId: checkpoint.id, sourceCheckpointName: checkpoint.name },
  };
  found.collection.conversations.push(branch);
  found.collection.activeChatId = branch.id;
  // The branch is a chat of its own, so it opens at its newest messages.
  setShownChatMessageCount(CHAT_MESSAGE_WINDOW_SIZE);
  incrementCharacterUsageStat(index, 'totalChats', 1);
  await saveStoryToolsAndRerender(index, source.id, branch.id);
}
