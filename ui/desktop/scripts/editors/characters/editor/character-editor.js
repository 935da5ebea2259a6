// Character Studio, the page on which a character is created or edited. The draft lives
// in the page's controls until it is saved; each opening starts a fresh, clean draft.
// Controls carry data attributes only: the page's delegated listeners call the actions,
// and the input and change listeners that the tracking binds on each new main column
// keep the save state and the detail previews up to date.

import { getCharacterImages, tagsToInput } from '../../../library/characters.js';
import { characters } from '../../../library/library-state.js';
import { looseText } from '../../../library/loose-values.js';
import { escapeHtml } from '../../../shell/markdown.js';
import { setSidebarActivePage } from '../../../shell/navigation-rail.js';
import { callPageFunction } from '../../../shell/page-functions.js';
import { buildCharacterGenderSelector, buildContentRatingSelector } from '../character-labels.js';
import { buildCharacterDetailRows, buildCharacterHiddenFields } from './character-detail-rows.js';
import { ensureCharacterEditorModals } from './character-editor-dialogs.js';
import { setCharacterEditorMode } from './character-editor-mode.js';
import {
  CHARACTER_DETAIL_FIELDS,
  setCharacterEditorLoadedImages,
  setEditedCharacter,
  setOpenCharacterDetailField,
  setPendingCharacterEditorNavigation,
  setSelectedCharacterImages,
} from './character-editor-state.js';
import { initializeCharacterEditorTracking } from './character-editor-tracking.js';
import { renderCharacterImageManager } from './character-images.js';
import { buildCharacterLorebookSelector } from './character-lorebook-link.js';
import { beginCharacterEditorTestChat, buildCharacterEditorTestChatPanel } from './character-test-chat.js';

const CHARACTER_NAME_INPUT_LIMIT = 120;

const CREATE_IMAGE_HELP =
  'Add as many gallery images as you like. The first four are used in the Character Card gallery, and Image 1 is the main card image. Use the arrows to change their order.';
const EDIT_IMAGE_HELP =
  'Add as many gallery images as you like. The first four are used in the Character Card gallery, and Image 1 is the main card image. Existing images remain unless you remove them.';

function buildEditorField(label, control, help) {
  const helpLine = help ? `<p class="character-editor-help">${escapeHtml(help)}</p>` : '';
  return `<div class="character-editor-field"><span class="character-editor-label">${escapeHtml(label)}</span>${control}${helpLine}</div>`;
}

function buildBasicsSection(values) {
  const name = `<input type="text" id="characterName" maxlength="${CHARACTER_NAME_INPUT_LIMIT}" placeholder="Enter character name" aria-label="Character Name" value="${escapeHtml(values.name)}">`;
  const tags = `<input type="text" id="characterTags" placeholder="romance, fantasy, slow burn" aria-label="Tags" value="${escapeHtml(values.tags)}">`;
  return (
    '<section class="character-editor-section"><h3>Character Basics</h3><div class="character-editor-basics-grid">'
    + buildEditorField('Character Name', name, '')
    + buildEditorField('Tags', tags, 'Separate tags with commas. Tags appear on character cards.')
    + buildEditorField('Gender', buildCharacterGenderSelector(values.gender), 'Reference only. Never sent to the AI.')
    + buildEditorField(
      'Content Rating',
      buildContentRatingSelector(values.contentRating),
      'Reference badge only. Never sent to the AI.'
    )
    + '</div></section>'
  );
}

function buildImagesSection(imageHelp) {
  return (
    '<section class="character-editor-section"><h3>Character Images</h3>'
    + `<p class="character-editor-help">${escapeHtml(imageHelp)}</p>`
    + '<label class="character-image-picker"><span class="character-image-picker-label">Add Images</span>'
    + '<input type="file" id="characterImage" accept="image/*" multiple data-page-change="addCharacterImages"></label>'
    + '<div id="characterImageManager" class="character-image-manager"></div>'
    + '</section>'
  );
}

// The page is a grid of the main column and the Test Chat beside it, which stays in view
// while the main column scrolls.
function buildCharacterStudioEditor(title, values, lorebookEnabled, lorebookId, imageHelp, saveLabel) {
  return (
    '<div class="character-editor-page"><div class="character-editor-layout has-test-chat">'
    + '<div class="character-editor-main">'
    + '<header class="character-editor-header">'
    + `<h2>${escapeHtml(title)}</h2>`
    + '<span id="characterEditorSaveState" class="character-editor-save-state" role="status" aria-live="polite">All changes saved</span>'
    + '</header>'
    + buildImagesSection(imageHelp)
    + buildBasicsSection(values)
    + '<section class="character-editor-section"><h3>Lorebook</h3>'
    + buildCharacterLorebookSelector(lorebookEnabled, lorebookId)
    + '</section>'
    + buildCharacterHiddenFields(values)
    + '<section class="character-editor-section"><h3>Character Details</h3>'
    + `<div class="character-detail-rows">${buildCharacterDetailRows(values)}</div>`
    + '</section>'
    + '<div class="character-editor-actions">'
    + '<button type="button" class="character-editor-secondary-button" data-page-click="openCharacterCardPreview">Preview Character Card</button>'
    + '<div class="character-editor-actions-end">'
    + '<button type="button" class="character-editor-secondary-button" data-page-click="cancelCharacterEditor">Cancel</button>'
    + `<button type="button" id="characterSaveButton" data-page-click="saveCharacter">${escapeHtml(saveLabel)}</button>`
    + '</div></div>'
    + '</div>'
    + buildCharacterEditorTestChatPanel()
    + '</div></div>'
  );
}

function emptyCharacterValues() {
  const values = { name: '', tags: '', gender: '', contentRating: '' };
  for (const field of CHARACTER_DETAIL_FIELDS) values[field.key] = '';
  return values;
}

function storedCharacterValues(character) {
  const values = {
    name: looseText(character.name),
    tags: tagsToInput(character.tags),
    gender: looseText(character.gender),
    contentRating: looseText(character.contentRating),
  };
  for (const field of CHARACTER_DETAIL_FIELDS) values[field.key] = looseText(character[field.key]);
  return values;
}

// The steps every opening shares once the page is marked and the draft's images are set.
function openCharacterStudio(title, values, lorebookEnabled, lorebookId, imageHelp, saveLabel) {
  setOpenCharacterDetailField('', '');
  setPendingCharacterEditorNavigation(null);
  // The rail has left the previous Test Chat behind as it marked this page.
  setCharacterEditorMode(true);
  document.getElementById('page').innerHTML = buildCharacterStudioEditor(
    title,
    values,
    lorebookEnabled,
    lorebookId,
    imageHelp,
    saveLabel
  );
  renderCharacterImageManager();
  // After the render: the new Test Chat takes its greeting from the editor's controls.
  beginCharacterEditorTestChat();
  ensureCharacterEditorModals();
  initializeCharacterEditorTracking();
}

export function showCreateCharacter() {
  if (!document.getElementById('page')) return;
  setSidebarActivePage('create');
  setEditedCharacter(null, null);
  setSelectedCharacterImages([]);
  setCharacterEditorLoadedImages([]);
  openCharacterStudio('Create Character', emptyCharacterValues(), false, '', CREATE_IMAGE_HELP, 'Save Character');
}

// The snapshot is taken after the render, so an edited character always opens clean,
// even when its stored values are ones the controls show differently.
export function showEditCharacter(index) {
  if (!document.getElementById('page')) return;
  const position = Number(index);
  const character = Number.isInteger(position) && position >= 0 ? characters[position] : undefined;
  const isCharacter = Boolean(character) && typeof character === 'object';
  setEditedCharacter(position, isCharacter ? character : null);
  if (!isCharacter) {
    callPageFunction('showCharacters');
    return;
  }
  setSidebarActivePage('characters');
  const images = getCharacterImages(character);
  setSelectedCharacterImages(images);
  setCharacterEditorLoadedImages(images.slice());
  openCharacterStudio(
    'Edit Character',
    storedCharacterValues(character),
    Boolean(character.lorebookEnabled),
    looseText(character.lorebookId),
    EDIT_IMAGE_HELP,
    'Save Changes'
  );
}
