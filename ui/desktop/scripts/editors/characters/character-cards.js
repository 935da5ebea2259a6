// The cards of local characters: the library grid's, and the preview the character editor
// shows. A card is addressed by the character's library index and reaches its actions
// through the page's delegated listeners: the card itself opens the quick view, and its
// controls strip keeps its own clicks and key presses from reaching the card.

import { findCharacterAt, getCharacterImages } from '../../library/characters.js';
import { formatCharacterUsageStat, getCharacterUsageStat } from '../../library/conversations.js';
import { looseText } from '../../library/loose-values.js';
import { buildCharacterPublicationBadge } from '../../library/publication-status.js';
import { isStoredRecord } from '../../library/story-tools.js';
import { escapeHtml, stripMarkdown } from '../../shell/markdown.js';
import { callPageFunction } from '../../shell/page-functions.js';
import { shortenText } from '../../shell/text-cut.js';
import { buildCharacterCardImageMarkup, buildCharacterCardImageWithoutSource, initializeHoverGifCards } from './card-images.js';
import { buildCharacterCardRating } from './character-labels.js';
import { buildCharacterPerformanceBadge } from './performance-badge.js';

const CARD_DESCRIPTION_LENGTH = 130;
const NO_PUBLIC_DESCRIPTION = 'No public description added yet.';

// A description made only of Markdown marks would leave an empty card, so it reads as
// missing too.
/** @internal Exported for its tests. */
export function getCharacterCardDescription(character) {
  const description = isStoredRecord(character) ? looseText(character.publicDescription) : '';
  return shortenText(stripMarkdown(description), CARD_DESCRIPTION_LENGTH) || NO_PUBLIC_DESCRIPTION;
}

function buildCardStat(label, value, tooltip) {
  return (
    `<span class="character-card-stat" title="${escapeHtml(tooltip)}">`
    + `<span class="character-card-stat-value">${escapeHtml(value)}</span>`
    + `<span class="character-card-stat-label">${label}</span></span>`
  );
}

function buildCardControls(index, name, isFavorite, pageName) {
  const favoriteLabel = isFavorite ? 'Remove from Favorites' : 'Add to Favorites';
  // The Shared Library draws this entry; while that area is missing the menu goes without.
  const publicationOption = callPageFunction('buildCharacterPublicationOption', index) || '';
  return (
    `<div class="character-card-controls" data-page-contain>`
    + `<button type="button" class="character-card-control character-card-chat" title="Open chat"`
    + ` aria-label="Open chat with ${escapeHtml(name)}" data-page-click="startChat" data-page-argument="${index}">💬</button>`
    + `<button type="button" class="character-card-control character-card-favorite${isFavorite ? ' is-favorite' : ''}"`
    + ` title="${favoriteLabel}" aria-label="${favoriteLabel}" aria-pressed="${isFavorite ? 'true' : 'false'}"`
    + ` data-page-click="toggleCharacterFavorite" data-page-argument="${index}" data-page-name="${escapeHtml(pageName)}">`
    + `${isFavorite ? '★' : '☆'}</button>`
    + `<details class="character-card-options">`
    + `<summary class="character-card-control character-card-options-toggle" title="Character options" aria-label="Character options">⋮</summary>`
    + `<div class="character-card-options-menu">`
    + `<button type="button" data-page-click="showEditCharacter" data-page-argument="${index}">Edit</button>`
    + publicationOption
    + `<button type="button" class="danger" data-page-click="deleteCharacter" data-page-argument="${index}">Delete</button>`
    + `</div></details></div>`
  );
}

function cardCharacterAt(index) {
  const found = findCharacterAt(index);
  return found ? found.character : null;
}

// `pageName` is where the favourite toggle returns: "characters" or "details".
export function buildCharacterCard(index, pageName) {
  return buildCard(index, pageName, buildCharacterCardImageMarkup);
}

function buildCard(index, pageName, buildImage) {
  const character = cardCharacterAt(index);
  if (!character) return '';
  const position = Number(index);
  const name = looseText(character.name);
  const alt = name.trim() ? `${name} card image` : 'Character card image';
  const cardImage = getCharacterImages(character)[0] || '';
  const isFavorite = Boolean(character.isFavorite);
  return (
    `<div class="character-card${isFavorite ? ' is-favorite' : ''}" role="button" tabindex="0"`
    + ` aria-label="Open quick view for ${escapeHtml(name)}" data-character-index="${position}"`
    + ` data-page-click="showCharacterQuickView" data-page-keydown="handleCharacterCardKeydown" data-page-argument="${position}">`
    + `<div class="character-card-image-area">`
    + buildImage(cardImage, alt)
    + buildCharacterPerformanceBadge(character)
    + buildCharacterPublicationBadge(character)
    + buildCardControls(position, name, isFavorite, looseText(pageName) || 'characters')
    + `</div>`
    + `<div class="character-card-content">`
    + `<h3 class="character-card-name">${escapeHtml(name)}</h3>`
    + `<p class="character-card-description">${escapeHtml(getCharacterCardDescription(character))}</p>`
    + `<div class="character-card-footer"><div class="character-card-stats">`
    + buildCardStat(
      'Chats',
      formatCharacterUsageStat(getCharacterUsageStat(character, 'totalChats')),
      'Total chats created since usage tracking began'
    )
    + buildCardStat(
      'Interactions',
      formatCharacterUsageStat(getCharacterUsageStat(character, 'totalInteractions')),
      'Total user and AI messages since usage tracking began'
    )
    + `</div>${buildCharacterCardRating(character.contentRating)}</div>`
    + `</div></div>`
  );
}

// The cards of a whole library, whose pictures may add up to hundreds of megabytes: their
// markup leaves the pictures' sources out, and `setCharacterCardImageSources` sets them
// once the cards are in the page (see buildCharacterCardImageWithoutSource).
export function buildCharacterCardsWithoutImageSources(indexes, pageName) {
  return indexes.map((index) => buildCard(index, pageName, buildCharacterCardImageWithoutSource)).join('');
}

function setCardImageSource(image) {
  const card = image.closest('.character-card');
  const character = card ? cardCharacterAt(card.getAttribute('data-character-index')) : null;
  const source = character ? getCharacterImages(character)[0] : '';
  if (!source) return;
  image.src = source;
  initializeHoverGifCards(card);
}

// Only the pictures of cards on screen, or about to scroll onto it, get their sources:
// every source set starts the decoding of its whole data URL, and a thousand of them
// would hold the page for seconds although a screen shows a dozen cards. A page without
// IntersectionObserver (a test's document) sets them all at once.
const CARD_IMAGE_MARGIN = '800px 0px';

export function setCharacterCardImageSources(root) {
  const images = [...root.querySelectorAll('.character-card[data-character-index] img.character-card-image:not([src])')];
  if (typeof window.IntersectionObserver !== 'function') {
    images.forEach(setCardImageSource);
    return;
  }
  const observer = new window.IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer.unobserve(entry.target);
        setCardImageSource(entry.target);
      }
    },
    { rootMargin: CARD_IMAGE_MARGIN }
  );
  images.forEach((image) => observer.observe(image));
}

// Enter and Space open the quick view as a click does; Space would otherwise scroll the
// page.
export function handleCharacterCardKeydown(event, index) {
  if (!event || (event.key !== 'Enter' && event.key !== ' ')) return;
  event.preventDefault();
  callPageFunction('showCharacterQuickView', Number(index));
}
