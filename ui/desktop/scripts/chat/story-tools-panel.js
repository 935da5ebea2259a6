// The story tool sections of the chat page's sidebar (Canon Locks, Scene Cast, Checkpoints
// & Branches) and the actions behind their controls. Every action works on the active chat
// of the character it is given.

import {
  getChatCollection,
  incrementCharacterUsageStat,
  makeChatId,
} from '../library/conversations.js';
import { characters } from '../library/library-state.js';
import { saveChatsToStorage } from '../library/save-queue.js';
import {
  CANON_LOCK_CATEGORIES,
  SCENE_CAST_STATUSES,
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
  CANON_LOCK_TEXT_CHARACTER_LIMIT,
  CANON_LOCK_TOTAL_CHARACTER_LIMIT,
  CHECKPOINT_MAX_COUNT,
  CHECKPOINT_NAME_CHARACTER_LIMIT,
  SCENE_CAST_MAX_COUNT,
  SCENE_CAST_NAME_CHARACTER_LIMIT,
  SCENE_CAST_NOTES_CHARACTER_LIMIT,
  SCENE_CAST_TOTAL_CHARACTER_LIMIT,
} from '../library/text-limits.js';
import { escapeHtml } from '../shell/markdown.js';
import { cutToCharacterLimit } from '../shell/text-cut.js';
import { rerenderChatIfShowing, showChat } from './chat-page.js';
import {
  editingSceneCastMember,
  generatingConversationIds,
  setEditingSceneCastMember,
  setStoryToolsSidebarCollapsed,
  storyToolsSidebarCollapsed,
} from './chat-state.js';

const CANON_LOCK_EMPTY_TEXT =
  'No locked facts yet. Add only facts that must remain true until the story changes them.';
const SCENE_CAST_EMPTY_TEXT = 'No additional NPCs are active. Add only people relevant to this scene.';
const CHECKPOINTS_EMPTY_TEXT =
  'No checkpoints yet. A checkpoint preserves this chat state without changing the current timeline.';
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

// ---------------------------------------------------------------------------------------
// Markup

function buildStoryToolsOptions(choices, selected) {
  return choices
    .map((choice) => '<option value="' + escapeHtml(choice) + '"' + (choice === selected ? ' selected' : '') + '>'
      + escapeHtml(choice) + '</option>')
    .join('');
}

// A button of the sections; the delegated listener of the chat page reads the action and
// the id from its data attributes, so no id ever becomes part of handler code.
function buildStoryToolsButton(label, action, idAttribute, id, disabled, extraClass) {
  return '<button type="button" class="story-tools-button' + (extraClass ? ' ' + extraClass : '') + '"'
    + ' data-chat-action="' + escapeHtml(action) + '"'
    + (idAttribute ? ' ' + idAttribute + '="' + escapeHtml(id) + '"' : '')
    + disabled + '>' + escapeHtml(label) + '</button>';
}

function buildStoryToolsSection(panelId, title, subtitle, body) {
  return '<details class="story-tools-section" id="' + panelId + '">'
    + '<summary class="story-tools-summary">'
    + '<span class="story-tools-title">' + escapeHtml(title) + '</span>'
    + '<span class="story-tools-subtitle">' + escapeHtml(subtitle) + '</span>'
    + '</summary>'
    + '<div class="story-tools-body">' + body + '</div>'
    + '</details>';
}

function buildStoryToolsList(items, emptyText) {
  if (items.length === 0) return '<p class="story-tools-empty">' + escapeHtml(emptyText) + '</p>';
  return '<ul class="story-tools-list">' + items.join('') + '</ul>';
}

function buildCanonLocksMarkup(canonLocks, disabled) {
  const form = '<div class="story-tools-form">'
    + '<div class="story-tools-form-row">'
    + '<select id="canonLockCategory" aria-label="Canon Lock category"' + disabled + '>'
    + buildStoryToolsOptions(CANON_LOCK_CATEGORIES, 'Other') + '</select>'
    + buildStoryToolsButton('Lock Fact', 'addCanonLock', '', '', disabled)
    + '</div>'
    + '<textarea id="canonLockText" maxlength="' + CANON_LOCK_TEXT_CHARACTER_LIMIT + '"'
    + ' placeholder="Example: Mary knows {{user}} is a woman."' + disabled + '></textarea>'
    + '</div>';
  const items = canonLocks.map((lock) => '<li class="story-tools-item">'
    + '<div class="story-tools-item-header">'
    + '<span class="story-tools-badge">' + escapeHtml(lock.category) + '</span>'
    + buildStoryToolsButton('Remove', 'removeCanonLock', 'data-lock-id', lock.id, disabled, 'story-tools-button-danger')
    + '</div>'
    + '<p class="story-tools-item-text">' + escapeHtml(lock.text) + '</p>'
    + '</li>');
  return form + buildStoryToolsList(items, CANON_LOCK_EMPTY_TEXT);
}

function buildSceneCastEditFormMarkup(member, disabled) {
  return '<li class="story-tools-item story-tools-item-editing">'
    + '<div class="story-tools-item-header">'
    + '<strong class="story-tools-item-name">Editing Scene Cast Entry</strong>'
    + '<span class="story-tools-badge">' + escapeHtml(member.status) + '</span>'
    + '</div>'
    + '<div class="story-tools-form">'
    + '<input type="text" id="sceneCastEditName" maxlength="' + SCENE_CAST_NAME_CHARACTER_LIMIT + '"'
    + ' aria-label="Scene Cast NPC name" value="' + escapeHtml(member.name) + '"' + disabled + '>'
    + '<select id="sceneCastEditStatus" aria-label="Scene Cast status"' + disabled + '>'
    + buildStoryToolsOptions(SCENE_CAST_STATUSES, member.status) + '</select>'
    + '<textarea id="sceneCastEditNotes" maxlength="' + SCENE_CAST_NOTES_CHARACTER_LIMIT + '"'
    + ' aria-label="Scene Cast note"' + disabled + '>' + escapeHtml(member.notes) + '</textarea>'
    + '<div class="story-tools-item-actions">'
    + buildStoryToolsButton('Save', 'saveSceneCastMemberEdit', 'data-member-id', member.id, disabled)
    + buildStoryToolsButton('Cancel', 'cancelSceneCastMemberEdit', '', '', disabled)
    + '</div>'
    + '</div>'
    + '</li>';
}

function buildSceneCastMemberMarkup(member, disabled) {
  return '<li class="story-tools-item">'
    + '<div class="story-tools-item-header">'
    + '<strong class="story-tools-item-name">' + escapeHtml(member.name) + '</strong>'
    + '<span class="story-tools-badge">' + escapeHtml(member.status) + '</span>'
    + '</div>'
    + (member.notes ? '<p class="story-tools-item-text">' + escapeHtml(member.notes) + '</p>' : '')
    + '<div class="story-tools-item-actions">'
    + buildStoryToolsButton('Edit', 'startSceneCastMemberEdit', 'data-member-id', member.id, disabled)
    + buildStoryToolsButton('Remove', 'removeSceneCastMember', 'data-member-id', member.id, disabled, 'story-tools-button-danger')
    + '</div>'
    + '</li>';
}

function isSceneCastMemberInEdit(conversationId, memberId) {
  const editing = editingSceneCastMember;
  return Boolean(editing) && editing.conversationId === conversationId && editing.memberId === memberId;
}

function buildSceneCastMarkup(conversationId, sceneCast, disabled) {
  const form = '<div class="story-tools-form">'
    + '<input type="text" id="sceneCastName" maxlength="' + SCENE_CAST_NAME_CHARACTER_LIMIT + '"'
    + ' placeholder="NPC name"' + disabled + '>'
    + '<select id="sceneCastStatus" aria-label="Scene Cast status"' + disabled + '>'
    + buildStoryToolsOptions(SCENE_CAST_STATUSES, 'Present') + '</select>'
    + '<textarea id="sceneCastNotes" maxlength="' + SCENE_CAST_NOTES_CHARACTER_LIMIT + '"'
    + ' placeholder="Optional role or current detail"' + disabled + '></textarea>'
    + buildStoryToolsButton('Add to Scene', 'addSceneCastMember', '', '', disabled)
    + '</div>';
  const items = sceneCast.map((member) => (
    isSceneCastMemberInEdit(conversationId, member.id)
      ? buildSceneCastEditFormMarkup(member, disabled)
      : buildSceneCastMemberMarkup(member, disabled)
  ));
  return form + buildStoryToolsList(items, SCENE_CAST_EMPTY_TEXT);
}

// A time written by another program may not parse; it is then shown as it was stored
// rather than as "Invalid Date".
function formatCheckpointTime(createdAt) {
  const time = new Date(createdAt);
  return Number.isNaN(time.getTime()) ? String(createdAt) : time.toLocaleString();
}

function buildCheckpointsMarkup(checkpoints, disabled) {
  const items = checkpoints.map((checkpoint) => {
    const messages = checkpoint.snapshot && Array.isArray(checkpoint.snapshot.messages) ? checkpoint.snapshot.messages : [];
    return '<li class="story-tools-item">'
      + '<strong class="story-tools-item-name">' + escapeHtml(checkpoint.name) + '</strong>'
      + '<p class="story-tools-item-meta">'
      + '<span>' + escapeHtml(messages.length + ' messages') + '</span>'
      + '<span>' + escapeHtml(formatCheckpointTime(checkpoint.createdAt)) + '</span>'
      + '</p>'
      + '<div class="story-tools-item-actions">'
      + buildStoryToolsButton('Restore as Branch', 'restoreCheckpointAsBranch', 'data-checkpoint-id', checkpoint.id, disabled)
      + buildStoryToolsButton('Delete', 'deleteStoryCheckpoint', 'data-checkpoint-id', checkpoint.id, disabled, 'story-tools-button-danger')
      + '</div>'
      + '</li>';
  });
  return buildStoryToolsButton('Create Checkpoint', 'createStoryCheckpoint', '', '', disabled)
    + buildStoryToolsList(items, CHECKPOINTS_EMPTY_TEXT);
}

// The sections are rendered closed on every render; the chat page knows the character, so
// `index` is not needed in the markup itself.
export function buildStoryToolsMarkup(index, conversation, canonLocks, sceneCast, checkpoints, disabledMark) {
  // Only the one attribute is ever written into the tags, whatever the caller passes.
  const disabled = disabledMark ? ' disabled' : '';
  const conversationId = conversation ? conversation.id : '';
  return '<section class="story-tools-panel" aria-label="Story tools">'
    + buildStoryToolsSection('canonLocksPanel', 'Canon Locks', 'Facts that must remain true',
      buildCanonLocksMarkup(canonLocks || [], disabled))
    + buildStoryToolsSection('sceneCastPanel', 'Scene Cast', 'Who is active in this scene',
      buildSceneCastMarkup(conversationId, sceneCast || [], disabled))
    + buildStoryToolsSection('checkpointsPanel', 'Checkpoints & Branches', 'Save and explore alternate routes',
      buildCheckpointsMarkup(checkpoints || [], disabled))
    + '</section>';
}

// ---------------------------------------------------------------------------------------
// Actions

// The active chat as the record stored in the character's collection, together with the
// collection. Changes go to this record itself, since every later access rebuilds the
// collection's records from what is stored.
function findActiveStoryChat(index) {
  if (!characters[index]) return null;
  const collection = getChatCollection(index);
  const conversation = collection.conversations.find((entry) => entry.id === collection.activeChatId);
  return conversation ? { collection, conversation } : null;
}

// The chat to work on, or null when there is none or it is generating a reply: a refusal
// for a generating chat is silent, since its controls are disabled and only a stale click
// can get here.
function findIdleStoryChat(index) {
  const found = findActiveStoryChat(index);
  return found && !generatingConversationIds.has(found.conversation.id) ? found : null;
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
// only when it is still showing. A failed save has been logged by the save queue; the
// change stays in memory for the next save, and the page shows it with its next render.
async function saveStoryToolsAndRerender(index) {
  try {
    await saveChatsToStorage();
  } catch (error) {
    return;
  }
  rerenderChatIfShowing(index);
}

export async function addCanonLock(index) {
  const found = findIdleStoryChat(index);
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
  await saveStoryToolsAndRerender(index);
}

export async function removeCanonLock(index, lockId) {
  const found = findActiveStoryChat(index);
  if (!found) return;
  found.conversation.canonLocks = getConversationCanonLocks(found.conversation).filter((lock) => lock.id !== lockId);
  await saveStoryToolsAndRerender(index);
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

export async function addSceneCastMember(index) {
  const found = findIdleStoryChat(index);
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
  await saveStoryToolsAndRerender(index);
}

export function startSceneCastMemberEdit(index, memberId) {
  const found = findIdleStoryChat(index);
  if (!found) return;
  const isMember = getConversationSceneCast(found.conversation).some((member) => member.id === memberId);
  if (!isMember) return;
  setEditingSceneCastMember({ conversationId: found.conversation.id, memberId });
  showChat(index);
  // The chat page moves the focus to the composer as it renders; the edit form takes it
  // over once that render is done.
  setTimeout(() => {
    const field = document.getElementById('sceneCastEditName');
    if (field) field.focus();
  }, 0);
}

export function cancelSceneCastMemberEdit(index) {
  setEditingSceneCastMember(null);
  showChat(index);
}

export async function saveSceneCastMemberEdit(index, memberId) {
  const found = findIdleStoryChat(index);
  if (!found) return;
  const entry = readSceneCastForm('sceneCastEdit');
  if (!entry) return;
  const cast = getConversationSceneCast(found.conversation);
  const position = cast.findIndex((member) => member.id === memberId);
  if (position < 0) {
    setEditingSceneCastMember(null);
    showChat(index);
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
  await saveStoryToolsAndRerender(index);
}

export async function removeSceneCastMember(index, memberId) {
  const found = findActiveStoryChat(index);
  if (!found) return;
  const conversation = found.conversation;
  conversation.sceneCast = getConversationSceneCast(conversation).filter((member) => member.id !== memberId);
  if (isSceneCastMemberInEdit(conversation.id, memberId)) setEditingSceneCastMember(null);
  await saveStoryToolsAndRerender(index);
}

export async function createStoryCheckpoint(index) {
  const found = findIdleStoryChat(index);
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
  await saveStoryToolsAndRerender(index);
}

function findStoryCheckpoint(conversation, checkpointId) {
  return normalizeCheckpoints(conversation.checkpoints).find((checkpoint) => checkpoint.id === checkpointId) || null;
}

export async function deleteStoryCheckpoint(index, checkpointId) {
  const found = findActiveStoryChat(index);
  if (!found) return;
  const checkpoint = findStoryCheckpoint(found.conversation, checkpointId);
  if (!checkpoint) return;
  if (!confirm('Delete checkpoint "' + checkpoint.name + '"?')) return;
  found.conversation.checkpoints = normalizeCheckpoints(found.conversation.checkpoints)
    .filter((entry) => entry.id !== checkpointId);
  await saveStoryToolsAndRerender(index);
}

// The branch is a new chat beside its source; the source and its checkpoints stay as they
// were, so a checkpoint can be restored any number of times.
export async function restoreCheckpointAsBranch(index, checkpointId) {
  const found = findActiveStoryChat(index);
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
  incrementCharacterUsageStat(index, 'totalChats', 1);
  await saveStoryToolsAndRerender(index);
}
