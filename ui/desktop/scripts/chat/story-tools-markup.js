// The markup of the story tool sections of the chat page's sidebar: Canon Locks, the Scene
// Cast with its edit form, and Checkpoints & Branches.

import { CANON_LOCK_CATEGORIES, SCENE_CAST_STATUSES } from '../library/story-tools.js';
import {
  CANON_LOCK_TEXT_CHARACTER_LIMIT,
  SCENE_CAST_NAME_CHARACTER_LIMIT,
  SCENE_CAST_NOTES_CHARACTER_LIMIT,
} from '../library/text-limits.js';
import { escapeHtml } from '../shell/markdown.js';
import { editingSceneCastMember } from './chat-state.js';

const CANON_LOCK_EMPTY_TEXT = 'No locked facts yet. Add only facts that must remain true until the story changes them.';
const SCENE_CAST_EMPTY_TEXT = 'No additional NPCs are active. Add only people relevant to this scene.';
const CHECKPOINTS_EMPTY_TEXT =
  'No checkpoints yet. A checkpoint preserves this chat state without changing the current timeline.';

function buildStoryToolsOptions(choices, selected) {
  return choices
    .map(
      (choice) =>
        '<option value="'
        + escapeHtml(choice)
        + '"'
        + (choice === selected ? ' selected' : '')
        + '>'
        + escapeHtml(choice)
        + '</option>'
    )
    .join('');
}

// A button of the sections; the delegated listener of the chat page reads the action and
// the id from its data attributes, so no id ever becomes part of handler code.
function buildStoryToolsButton(label, action, idAttribute, id, disabled, extraClass) {
  return (
    '<button type="button" class="story-tools-button'
    + (extraClass ? ' ' + extraClass : '')
    + '"'
    + ' data-chat-action="'
    + escapeHtml(action)
    + '"'
    + (idAttribute ? ' ' + idAttribute + '="' + escapeHtml(id) + '"' : '')
    + disabled
    + '>'
    + escapeHtml(label)
    + '</button>'
  );
}

function buildStoryToolsSection(panelId, title, subtitle, body) {
  return (
    '<details class="story-tools-section" id="'
    + panelId
    + '">'
    + '<summary class="story-tools-summary">'
    + '<span class="story-tools-title">'
    + escapeHtml(title)
    + '</span>'
    + '<span class="story-tools-subtitle">'
    + escapeHtml(subtitle)
    + '</span>'
    + '</summary>'
    + '<div class="story-tools-body">'
    + body
    + '</div>'
    + '</details>'
  );
}

function buildStoryToolsList(items, emptyText) {
  if (items.length === 0) return '<p class="story-tools-empty">' + escapeHtml(emptyText) + '</p>';
  return '<ul class="story-tools-list">' + items.join('') + '</ul>';
}

function buildCanonLocksMarkup(canonLocks, disabled) {
  const form =
    '<div class="story-tools-form">'
    + '<div class="story-tools-form-row">'
    + '<select id="canonLockCategory" aria-label="Canon Lock category"'
    + disabled
    + '>'
    + buildStoryToolsOptions(CANON_LOCK_CATEGORIES, 'Other')
    + '</select>'
    + buildStoryToolsButton('Lock Fact', 'addCanonLock', '', '', disabled)
    + '</div>'
    + '<textarea id="canonLockText" maxlength="'
    + CANON_LOCK_TEXT_CHARACTER_LIMIT
    + '"'
    + ' placeholder="Example: Mary knows {{user}} is a woman."'
    + disabled
    + '></textarea>'
    + '</div>';
  const items = canonLocks.map(
    (lock) =>
      '<li class="story-tools-item">'
      + '<div class="story-tools-item-header">'
      + '<span class="story-tools-badge">'
      + escapeHtml(lock.category)
      + '</span>'
      + buildStoryToolsButton('Remove', 'removeCanonLock', 'data-lock-id', lock.id, disabled, 'story-tools-button-danger')
      + '</div>'
      + '<p class="story-tools-item-text">'
      + escapeHtml(lock.text)
      + '</p>'
      + '</li>'
  );
  return form + buildStoryToolsList(items, CANON_LOCK_EMPTY_TEXT);
}

function buildSceneCastEditFormMarkup(member, disabled) {
  return (
    '<li class="story-tools-item story-tools-item-editing">'
    + '<div class="story-tools-item-header">'
    + '<strong class="story-tools-item-name">Editing Scene Cast Entry</strong>'
    + '<span class="story-tools-badge">'
    + escapeHtml(member.status)
    + '</span>'
    + '</div>'
    + '<div class="story-tools-form">'
    + '<input type="text" id="sceneCastEditName" maxlength="'
    + SCENE_CAST_NAME_CHARACTER_LIMIT
    + '"'
    + ' aria-label="Scene Cast NPC name" value="'
    + escapeHtml(member.name)
    + '"'
    + disabled
    + '>'
    + '<select id="sceneCastEditStatus" aria-label="Scene Cast status"'
    + disabled
    + '>'
    + buildStoryToolsOptions(SCENE_CAST_STATUSES, member.status)
    + '</select>'
    + '<textarea id="sceneCastEditNotes" maxlength="'
    + SCENE_CAST_NOTES_CHARACTER_LIMIT
    + '"'
    + ' aria-label="Scene Cast note"'
    + disabled
    + '>'
    + escapeHtml(member.notes)
    + '</textarea>'
    + '<div class="story-tools-item-actions">'
    + buildStoryToolsButton('Save', 'saveSceneCastMemberEdit', 'data-member-id', member.id, disabled)
    + buildStoryToolsButton('Cancel', 'cancelSceneCastMemberEdit', '', '', disabled)
    + '</div>'
    + '</div>'
    + '</li>'
  );
}

function buildSceneCastMemberMarkup(member, disabled) {
  return (
    '<li class="story-tools-item">'
    + '<div class="story-tools-item-header">'
    + '<strong class="story-tools-item-name">'
    + escapeHtml(member.name)
    + '</strong>'
    + '<span class="story-tools-badge">'
    + escapeHtml(member.status)
    + '</span>'
    + '</div>'
    + (member.notes ? '<p class="story-tools-item-text">' + escapeHtml(member.notes) + '</p>' : '')
    + '<div class="story-tools-item-actions">'
    + buildStoryToolsButton('Edit', 'startSceneCastMemberEdit', 'data-member-id', member.id, disabled)
    + buildStoryToolsButton('Remove', 'removeSceneCastMember', 'data-member-id', member.id, disabled, 'story-tools-button-danger')
    + '</div>'
    + '</li>'
  );
}

export function isSceneCastMemberInEdit(conversationId, memberId) {
  const editing = editingSceneCastMember;
  return Boolean(editing) && editing.conversationId === conversationId && editing.memberId === memberId;
}

function buildSceneCastMarkup(conversationId, sceneCast, disabled) {
  const form =
    '<div class="story-tools-form">'
    + '<input type="text" id="sceneCastName" maxlength="'
    + SCENE_CAST_NAME_CHARACTER_LIMIT
    + '"'
    + ' placeholder="NPC name"'
    + disabled
    + '>'
    + '<select id="sceneCastStatus" aria-label="Scene Cast status"'
    + disabled
    + '>'
    + buildStoryToolsOptions(SCENE_CAST_STATUSES, 'Present')
    + '</select>'
    + '<textarea id="sceneCastNotes" maxlength="'
    + SCENE_CAST_NOTES_CHARACTER_LIMIT
    + '"'
    + ' placeholder="Optional role or current detail"'
    + disabled
    + '></textarea>'
    + buildStoryToolsButton('Add to Scene', 'addSceneCastMember', '', '', disabled)
    + '</div>';
  const items = sceneCast.map((member) =>
    isSceneCastMemberInEdit(conversationId, member.id)
      ? buildSceneCastEditFormMarkup(member, disabled)
      : buildSceneCastMemberMarkup(member, disabled)
  );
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
    return (
      '<li class="story-tools-item">'
      + '<strong class="story-tools-item-name">'
      + escapeHtml(checkpoint.name)
      + '</strong>'
      + '<p class="story-tools-item-meta">'
      + '<span>'
      + escapeHtml(messages.length + ' messages')
      + '</span>'
      + '<span>'
      + escapeHtml(formatCheckpointTime(checkpoint.createdAt))
      + '</span>'
      + '</p>'
      + '<div class="story-tools-item-actions">'
      + buildStoryToolsButton('Restore as Branch', 'restoreCheckpointAsBranch', 'data-checkpoint-id', checkpoint.id, disabled)
      + buildStoryToolsButton(
        'Delete',
        'deleteStoryCheckpoint',
        'data-checkpoint-id',
        checkpoint.id,
        disabled,
        'story-tools-button-danger'
      )
      + '</div>'
      + '</li>'
    );
  });
  return (
    buildStoryToolsButton('Create Checkpoint', 'createStoryCheckpoint', '', '', disabled)
    + buildStoryToolsList(items, CHECKPOINTS_EMPTY_TEXT)
  );
}

// The sections are rendered closed on every render; the chat page knows the character, so
// `index` is not needed in the markup itself.
export function buildStoryToolsMarkup(index, conversation, canonLocks, sceneCast, checkpoints, disabledMark) {
  // Only the one attribute is ever written into the tags, whatever the caller passes.
  const disabled = disabledMark ? ' disabled' : '';
  const conversationId = conversation ? conversation.id : '';
  return (
    '<section class="story-tools-panel" aria-label="Story tools">'
    + buildStoryToolsSection(
      'canonLocksPanel',
      'Canon Locks',
      'Facts that must remain true',
      buildCanonLocksMarkup(canonLocks || [], disabled)
    )
    + buildStoryToolsSection(
      'sceneCastPanel',
      'Scene Cast',
      'Who is active in this scene',
      buildSceneCastMarkup(conversationId, sceneCast || [], disabled)
    )
    + buildStoryToolsSection(
      'checkpointsPanel',
      'Checkpoints & Branches',
      'Save and explore alternate routes',
      buildCheckpointsMarkup(checkpoints || [], disabled)
    )
    + '</section>'
  );
}
