// The character quick view: a dialog over the current page with an image pager over the
// card gallery, the character's labels and public description, and the ways on into a
// chat or the full details page. Its overlay and dialog are shared with the Shared
// Library's quick view; closing empties the dialog for either.

import { startChat } from '../../chat/character-chats.js';
import { getCharacterAiBudget } from '../../chat/text-budgets.js';
import { CHARACTER_CARD_IMAGE_LIMIT, findCharacterAt, getCharacterImages } from '../../library/characters.js';
import { formatCharacterUsageStat, getCharacterUsageStat } from '../../library/conversations.js';
import { looseText } from '../../library/loose-values.js';
import { buildCharacterModerationMessage } from '../../library/publication-status.js';
import { escapeHtml } from '../../shell/markdown.js';
import {
  buildQuickViewHeader,
  buildQuickViewSection,
  buildQuickViewStat,
  buildQuickViewWithoutImage,
  closeEveryQuickView,
  closeQuickView,
  findQuickView,
  openQuickView,
} from '../common/quick-view.js';
import { showCharacterDetails } from './character-details.js';
import { buildCharacterCardRating, buildTagBadges } from './character-labels.js';

// The character shown, by index, and the gallery position of its shown image. The index
// is null while no character quick view is open.
/** @internal Exported for its tests. */
export let characterQuickViewCharacterIndex = null;
/** @internal Exported for its tests. */
export let characterQuickViewImageIndex = 0;

const OVER_BUDGET_WARNING =
  'This character is currently over its AI context budget. Open the full character profile to edit it before starting a chat.';

let keyboardHandlingInstalled = false;

// The pager offers only the card gallery, the leading images that a card, an exchange
// file and a publication carry; the details page shows them all.
function getCardGallery(character) {
  return getCharacterImages(character).slice(0, CHARACTER_CARD_IMAGE_LIMIT);
}

function describeGalleryImage(character, position) {
  return looseText(character.name) + ' image ' + (position + 1);
}

function buildPagerControls(images, shown) {
  const thumbnails = images.map((image, position) => {
    const isShown = position === shown;
    return (
      '<button type="button" class="character-quick-view-thumbnail'
      + (isShown ? ' is-active' : '')
      + '"'
      + ' aria-label="Show character image '
      + (position + 1)
      + '" title="Image '
      + (position + 1)
      + '"'
      + ' aria-pressed="'
      + (isShown ? 'true' : 'false')
      + '"'
      + ' data-page-click="selectCharacterQuickViewThumbnail" data-page-argument="'
      + position
      + '">'
      + '<img src="'
      + escapeHtml(image)
      + '" alt="">'
      + '</button>'
    );
  });
  return (
    '<button type="button" class="character-quick-view-arrow is-previous" aria-label="Show previous character image"'
    + ' title="Previous image" data-page-click="stepCharacterQuickViewImage" data-page-argument="-1">❮</button>'
    + '<button type="button" class="character-quick-view-arrow is-next" aria-label="Show next character image"'
    + ' title="Next image" data-page-click="stepCharacterQuickViewImage" data-page-argument="1">❯</button>'
    + '<p id="characterQuickViewImageCount" class="character-quick-view-count" aria-live="polite">'
    + (shown + 1)
    + ' / '
    + images.length
    + '</p>'
    + '<div class="character-quick-view-thumbnails">'
    + thumbnails.join('')
    + '</div>'
  );
}

function buildCharacterQuickViewImageMarkup(character, index) {
  const images = getCardGallery(character);
  if (images.length === 0) return buildQuickViewWithoutImage('No character images added yet.');
  const requested = Number(characterQuickViewImageIndex) || 0;
  characterQuickViewImageIndex = Math.min(Math.max(Math.trunc(requested), 0), images.length - 1);
  const shown = characterQuickViewImageIndex;
  return (
    '<div class="character-quick-view-media" data-character-index="'
    + escapeHtml(index)
    + '">'
    + '<div class="character-quick-view-stage">'
    + '<img id="characterQuickViewImage" class="character-quick-view-image" src="'
    + escapeHtml(images[shown])
    + '"'
    + ' alt="'
    + escapeHtml(describeGalleryImage(character, shown))
    + '">'
    + '</div>'
    + (images.length > 1 ? buildPagerControls(images, shown) : '')
    + '</div>'
  );
}

function buildInformationPane(position, character, budget) {
  const argument = ' data-page-argument="' + position + '"';
  return (
    '<div class="character-quick-view-info">'
    + buildQuickViewHeader(
      'Character Profile',
      'characterQuickViewTitle',
      looseText(character.name),
      'Close character quick view',
      'closeCharacterQuickView',
      buildCharacterCardRating(character.contentRating)
    )
    + '<div class="character-quick-view-body">'
    + '<dl class="character-quick-view-stats">'
    + buildQuickViewStat('Chats', formatCharacterUsageStat(getCharacterUsageStat(character, 'totalChats')))
    + buildQuickViewStat('Interactions', formatCharacterUsageStat(getCharacterUsageStat(character, 'totalInteractions')))
    + '</dl>'
    + buildTagBadges(character.tags, 'No tags added yet.', 'profile-tags character-quick-view-tags')
    + buildCharacterModerationMessage(character)
    + buildQuickViewSection('Public Description', character.publicDescription, 'No public description added yet.')
    + (budget.isValid ? '' : '<p class="character-quick-view-budget-warning">' + OVER_BUDGET_WARNING + '</p>')
    + '</div>'
    + '<footer class="character-quick-view-footer">'
    + '<button type="button" class="primary" data-page-click="startChatFromCharacterQuickView"'
    + argument
    + (budget.isValid ? '' : ' disabled')
    + '>Start Chat</button>'
    + '<button type="button" data-page-click="showCharacterDetailsFromQuickView"'
    + argument
    + '>View Full Character</button>'
    + '</footer>'
    + '</div>'
  );
}

export function showCharacterQuickView(index) {
  const found = findCharacterAt(index);
  const elements = findQuickView('character');
  if (!found || !elements) return;
  characterQuickViewCharacterIndex = found.position;
  characterQuickViewImageIndex = 0;
  const budget = getCharacterAiBudget(found.character);
  openQuickView(
    'character',
    elements,
    '<div class="character-quick-view">'
      + buildCharacterQuickViewImageMarkup(found.character, found.position)
      + buildInformationPane(found.position, found.character, budget)
      + '</div>'
  );
}

export function closeCharacterQuickView() {
  if (!closeQuickView('character')) return;
  characterQuickViewCharacterIndex = null;
  characterQuickViewImageIndex = 0;
}

// Only the parts that show the position change, so a thumbnail keeps its focus.
export function setCharacterQuickViewImage(index, position) {
  const found = findCharacterAt(index);
  if (!found) return;
  const images = getCardGallery(found.character);
  if (images.length === 0) return;
  const number = Number(position);
  const requested = Number.isFinite(number) ? Math.trunc(number) : 0;
  const shown = ((requested % images.length) + images.length) % images.length;
  characterQuickViewImageIndex = shown;

  const image = document.getElementById('characterQuickViewImage');
  if (image) {
    image.src = images[shown];
    image.alt = describeGalleryImage(found.character, shown);
  }
  const counter = document.getElementById('characterQuickViewImageCount');
  if (counter) counter.textContent = shown + 1 + ' / ' + images.length;
  document.querySelectorAll('#characterQuickViewDialog .character-quick-view-thumbnail').forEach((thumbnail, place) => {
    thumbnail.classList.toggle('is-active', place === shown);
    thumbnail.setAttribute('aria-pressed', place === shown ? 'true' : 'false');
  });
}

export function changeCharacterQuickViewImage(index, step) {
  const found = findCharacterAt(index);
  if (!found || getCardGallery(found.character).length < 2) return;
  setCharacterQuickViewImage(found.position, characterQuickViewImageIndex + (Number(step) || 0));
}

// The pager's controls carry only their own position or step; the character is the one
// the quick view shows.
export function selectCharacterQuickViewThumbnail(position) {
  setCharacterQuickViewImage(characterQuickViewCharacterIndex, position);
}

export function stepCharacterQuickViewImage(step) {
  changeCharacterQuickViewImage(characterQuickViewCharacterIndex, step);
}

// Both footer actions close the dialog first, so the page they open is not left covered.
export function startChatFromCharacterQuickView(index) {
  const position = Number(index);
  closeCharacterQuickView();
  startChat(position);
}

export function showCharacterDetailsFromQuickView(index) {
  const position = Number(index);
  closeCharacterQuickView();
  showCharacterDetails(position);
}

// Escape closes whichever quick view is open, this one or the persona quick view; the
// arrow keys page the images only while a character is shown.
function handleQuickViewKeydown(event) {
  if (event.key === 'Escape') {
    closeEveryQuickView();
    return;
  }
  if (characterQuickViewCharacterIndex === null) return;
  if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
  event.preventDefault();
  changeCharacterQuickViewImage(characterQuickViewCharacterIndex, event.key === 'ArrowLeft' ? -1 : 1);
}

export function initializeCharacterQuickView() {
  if (keyboardHandlingInstalled) return;
  keyboardHandlingInstalled = true;
  document.addEventListener('keydown', handleQuickViewKeydown);
}
