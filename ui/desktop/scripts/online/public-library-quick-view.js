// The quick view of a Shared Library character, drawn into the character quick view's
// dialog: its pictures with a pager, its labels and public description, and the ways to
// report it or add a copy to the local library. The full record is asked for when the
// quick view opens; a reply that comes after the user closed or replaced that quick view
// is dropped, so it never covers what the dialog shows by then.

import { buildCharacterCardRating, buildTagBadges } from '../editors/characters/character-labels.js';
import { closeCharacterQuickView } from '../editors/characters/character-quick-view.js';
import {
  buildQuickViewHeader,
  buildQuickViewSection,
  buildQuickViewWithoutImage,
  closeEveryQuickView,
  findQuickView,
} from '../editors/common/quick-view.js';
import { CHARACTER_CARD_IMAGE_LIMIT } from '../library/characters.js';
import { looseText } from '../library/loose-values.js';
import { escapeHtml } from '../shell/markdown.js';
import { publicAddCount } from './public-library-card.js';
import {
  getPublicLibraryCharacterSummary,
  publicLibraryQuickViewCharacter,
  publicLibraryQuickViewImageIndex,
  setPublicLibraryQuickView,
} from './public-library-state.js';
import { httpsImageAddress } from './remote-images.js';
import { libraryFailureText, libraryPathSegment, mirrowValeLibraryApi, serviceText } from './shared-library-api.js';

// Each opening gets its own number, written into the dialog, so a late reply can tell
// whether its quick view is still the one on screen.
let quickViewOpening = 0;

// The pictures the quick view may show: the first four addresses, over https only.
function getPublicCharacterImages(record) {
  const urls = record && Array.isArray(record.imageUrls) ? record.imageUrls.slice(0, CHARACTER_CARD_IMAGE_LIMIT) : [];
  return urls.map(httpsImageAddress).filter((url) => url !== '');
}

function displayName(record) {
  return looseText(record.name).trim() || 'Unnamed Character';
}

function buildHeader(title) {
  return buildQuickViewHeader(
    'Shared Character Library',
    'characterQuickViewTitle',
    title,
    'Close Shared Library quick view',
    'closePublicLibraryQuickView'
  );
}

function buildPager(images, name) {
  const thumbnails = images.map(
    (image, position) =>
      '<button type="button"'
      + ` class="character-quick-view-thumbnail${position === 0 ? ' is-active' : ''}"`
      + ` aria-label="Show character image ${position + 1}" title="Image ${position + 1}"`
      + ` aria-pressed="${position === 0 ? 'true' : 'false'}"`
      + ` data-page-click="setPublicLibraryQuickViewImage" data-page-argument="${position}">`
      + `<img src="${escapeHtml(image)}" alt=""></button>`
  );
  return (
    '<button type="button" class="character-quick-view-arrow is-previous" aria-label="Show previous character image"'
    + ' title="Previous image" data-page-click="changePublicLibraryQuickViewImage" data-page-argument="-1">❮</button>'
    + '<button type="button" class="character-quick-view-arrow is-next" aria-label="Show next character image"'
    + ' title="Next image" data-page-click="changePublicLibraryQuickViewImage" data-page-argument="1">❯</button>'
    + `<p id="publicLibraryQuickViewImageCount" class="character-quick-view-count" aria-live="polite">1 / ${images.length}</p>`
    + `<div class="character-quick-view-thumbnails" aria-label="${escapeHtml(name)} images">${thumbnails.join('')}</div>`
  );
}

function buildMedia(record) {
  const images = getPublicCharacterImages(record);
  if (images.length === 0) return buildQuickViewWithoutImage('No Character Card images available.');
  const name = looseText(record.name);
  return (
    '<div class="character-quick-view-media"><div class="character-quick-view-stage">'
    + `<img id="publicLibraryQuickViewImage" class="character-quick-view-image" src="${escapeHtml(images[0])}"`
    + ` alt="${escapeHtml(name + ' image 1')}">`
    + '</div>'
    + (images.length > 1 ? buildPager(images, name) : '')
    + '</div>'
  );
}

function buildInformation(record, publicCharacterId) {
  const count = publicAddCount(record.addCount);
  const flagName = looseText(record.name).trim() || 'Character';
  return (
    '<div class="character-quick-view-info">'
    + buildHeader(displayName(record))
    + '<div class="public-library-quick-view-meta">'
    + buildCharacterCardRating(record.contentRating)
    + `<span class="public-library-quick-view-creator">by ${escapeHtml(looseText(record.creatorId) || 'Unknown Creator')}</span>`
    + `<span class="public-library-quick-view-count">Added to ${escapeHtml(count)} ${count === 1 ? 'library' : 'libraries'}</span>`
    + '<button type="button" class="public-library-report-link" title="Report this character" aria-label="Report this character"'
    + ` data-page-click="openPublicCharacterFlagDialog" data-page-argument="${escapeHtml(publicCharacterId)}"`
    + ` data-character-name="${escapeHtml(flagName)}">⚑ Report</button>`
    + '</div>'
    + '<div class="character-quick-view-body">'
    + buildTagBadges(record.tags, 'No tags added.', 'profile-tags character-quick-view-tags')
    + buildQuickViewSection('Public Description', record.publicDescription, 'No public description added.')
    + '</div>'
    + '<footer class="character-quick-view-footer">'
    + `<button type="button" class="primary" data-page-click="addPublicCharacterToLibrary" data-page-argument="${escapeHtml(publicCharacterId)}">Add to Library</button>`
    + '<button type="button" data-page-click="closePublicLibraryQuickView">Close</button>'
    + '</footer></div>'
  );
}

// `message`: the loading and failure states, which have no pictures to show beside them.
function showInDialog(dialog, opening, markup, message) {
  dialog.innerHTML =
    `<div class="character-quick-view public-library-quick-view${message ? ' is-message' : ''}"`
    + ` data-public-library-opening="${opening}">`
    + markup
    + '</div>';
}

function isStillShown(dialog, opening) {
  return Boolean(dialog.querySelector(`[data-public-library-opening="${opening}"]`));
}

export async function showPublicLibraryQuickView(publicCharacterId) {
  const elements = findQuickView('character');
  if (!elements) return;
  const id = serviceText(publicCharacterId);
  // Only one quick view is ever open.
  closeEveryQuickView();
  quickViewOpening += 1;
  const opening = quickViewOpening;
  setPublicLibraryQuickView(null, 0);
  const summary = getPublicLibraryCharacterSummary(id);
  const loadingTitle = (summary && looseText(summary.name)) || 'Loading Character…';
  showInDialog(
    elements.dialog,
    opening,
    '<div class="character-quick-view-info">'
      + buildHeader(loadingTitle)
      + '<p class="public-library-quick-view-loading">Loading full character preview…</p></div>',
    true
  );
  elements.modal.classList.add('is-open');
  elements.modal.setAttribute('aria-hidden', 'false');
  let markup;
  let record = null;
  let message = false;
  try {
    const reply = await mirrowValeLibraryApi('/api/public/' + libraryPathSegment(id));
    record = reply.character && typeof reply.character === 'object' ? reply.character : {};
    markup = buildMedia(record) + buildInformation(record, id);
  } catch (error) {
    message = true;
    markup =
      '<div class="character-quick-view-info">'
      + buildHeader('Could Not Load Character')
      + `<p class="public-library-error-text public-library-quick-view-error" role="alert">${escapeHtml(libraryFailureText(error))}</p></div>`;
  }
  if (opening !== quickViewOpening || !isStillShown(elements.dialog, opening)) return;
  setPublicLibraryQuickView(record, 0);
  showInDialog(elements.dialog, opening, markup, message);
  const close = elements.dialog.querySelector('.character-quick-view-close');
  if (close) close.focus();
}

// Only the parts that show the position change, so a thumbnail keeps its focus.
export function setPublicLibraryQuickViewImage(index) {
  const record = publicLibraryQuickViewCharacter;
  const image = document.getElementById('publicLibraryQuickViewImage');
  if (!record || !image) return;
  const images = getPublicCharacterImages(record);
  if (images.length === 0) return;
  const requested = Math.trunc(Number(index)) || 0;
  const shown = ((requested % images.length) + images.length) % images.length;
  setPublicLibraryQuickView(record, shown);
  image.src = images[shown];
  image.alt = looseText(record.name) + ' image ' + (shown + 1);
  const counter = document.getElementById('publicLibraryQuickViewImageCount');
  if (counter) counter.textContent = shown + 1 + ' / ' + images.length;
  document.querySelectorAll('#characterQuickViewDialog .character-quick-view-thumbnail').forEach((thumbnail, place) => {
    thumbnail.classList.toggle('is-active', place === shown);
    thumbnail.setAttribute('aria-pressed', place === shown ? 'true' : 'false');
  });
}

export function changePublicLibraryQuickViewImage(direction) {
  setPublicLibraryQuickViewImage(publicLibraryQuickViewImageIndex + (Number(direction) || 0));
}

export function closePublicLibraryQuickView() {
  quickViewOpening += 1;
  setPublicLibraryQuickView(null, 0);
  closeCharacterQuickView();
}
