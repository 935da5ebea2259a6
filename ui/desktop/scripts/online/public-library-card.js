// One card of the Shared Library grid. The card carries the public character's
// identifier as data; the page's delegated listeners hand it to the quick view unchanged,
// whatever quotes or other marks it holds.

import { buildCharacterCardImageMarkup } from '../editors/characters/card-images.js';
import { buildCharacterCardRating } from '../editors/characters/character-labels.js';
import { looseText } from '../library/loose-values.js';
import { escapeHtml, stripMarkdown } from '../shell/markdown.js';
import { callPageFunction } from '../shell/page-functions.js';
import { shortenText } from '../shell/text-cut.js';
import { httpsImageAddress } from './remote-images.js';
import { serviceText } from './shared-library-api.js';

const CARD_DESCRIPTION_LENGTH = 180;

export function publicAddCount(value) {
  const count = Number(value);
  return Number.isFinite(count) ? count : 0;
}

export function buildPublicLibraryCard(character) {
  const entry = character && typeof character === 'object' ? character : {};
  const name = looseText(entry.name).trim();
  const id = serviceText(entry.id);
  const description = stripMarkdown(looseText(entry.publicDescription) || 'No public description added yet.');
  return (
    `<div class="character-card public-library-card" role="button" tabindex="0"`
    + ` aria-label="${escapeHtml('Open Shared Library quick view for ' + (name || 'character'))}"`
    + ` data-page-click="showPublicLibraryQuickView" data-page-keydown="handlePublicLibraryCardKeydown"`
    + ` data-page-argument="${escapeHtml(id)}">`
    + `<div class="character-card-image-area">`
    + buildCharacterCardImageMarkup(httpsImageAddress(entry.cardImageUrl), (name || 'Character') + ' card image')
    + `</div>`
    + `<div class="character-card-content">`
    + `<p class="public-library-card-label">Shared Library</p>`
    + `<h3 class="character-card-name">${escapeHtml(name || 'Unnamed Character')}</h3>`
    + `<p class="public-library-card-creator">by ${escapeHtml(looseText(entry.creatorId) || 'Unknown Creator')}</p>`
    + `<p class="character-card-description">${escapeHtml(shortenText(description, CARD_DESCRIPTION_LENGTH))}</p>`
    + `<div class="character-card-footer"><div class="character-card-stats">`
    + `<span class="character-card-stat"><span class="character-card-stat-value">${escapeHtml(publicAddCount(entry.addCount))}</span>`
    + `<span class="character-card-stat-label">Added</span></span>`
    + `</div>${buildCharacterCardRating(entry.contentRating)}</div>`
    + `</div></div>`
  );
}

// Enter and Space open the quick view as a click does; Space would otherwise scroll.
export function handlePublicLibraryCardKeydown(event, publicCharacterId) {
  if (!event || (event.key !== 'Enter' && event.key !== ' ')) return;
  event.preventDefault();
  callPageFunction('showPublicLibraryQuickView', publicCharacterId);
}
