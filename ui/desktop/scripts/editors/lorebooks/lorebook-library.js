// The Lorebook Library page: every lorebook of the library as a card, in library order,
// with the ways to create or import one. A card opens the lorebook's details page by
// click or key press.

import { keepDataImageSource } from '../../library/image-sources.js';
import { lorebooks } from '../../library/library-state.js';
import { getLorebookEntryList } from '../../library/lorebook-validation.js';
import { LOREBOOK_MAX_ENTRIES } from '../../library/text-limits.js';
import { escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { callPageFunction } from '../../shell/page-functions.js';
import { findLorebookAt, getLorebookDisplayName } from './lorebook-lookup.js';

const LIBRARY_INTRO =
  'Lorebooks are reusable internal reference libraries. They are not quoted automatically. When enabled on a character, Mirrowvale scans recent chat text for matching Keywords and injects no more than the three highest-priority matches.';
const EMPTY_TITLE = 'No Lorebooks have been created yet.';
const EMPTY_HELP =
  'Lorebooks hold optional world, NPC, location, faction, and event information. A linked character can silently use up to three keyword-matched entries for each reply.';

function buildLorebookCardImage(lorebook, name) {
  const image = keepDataImageSource(lorebook.imageData);
  return image
    ? `<img class="lorebook-card-image" src="${escapeHtml(image)}" alt="${escapeHtml(name)} Lorebook image">`
    : '<div class="lorebook-card-no-image">No image added</div>';
}

/** @internal Exported for its tests. */
export function buildLorebookCard(index) {
  const found = findLorebookAt(index);
  if (!found) return '';
  const { position, lorebook } = found;
  const name = getLorebookDisplayName(lorebook);
  const count = getLorebookEntryList(lorebook).length;
  return (
    `<div class="lorebook-card" role="button" tabindex="0" aria-label="Open ${escapeHtml(name)} Lorebook"`
    + ` data-lorebook-index="${position}" data-page-click="showLorebookDetails"`
    + ` data-page-keydown="handleLorebookCardKeydown" data-page-argument="${position}">`
    + `<div class="lorebook-card-image-area">${buildLorebookCardImage(lorebook, name)}</div>`
    + '<div class="lorebook-card-content">'
    + `<h3 class="lorebook-card-name">${escapeHtml(name)}</h3>`
    + `<p class="lorebook-card-count">${count} / ${LOREBOOK_MAX_ENTRIES} entries</p>`
    + '</div></div>'
  );
}

function buildLibraryContent() {
  const cards = Array.isArray(lorebooks) ? lorebooks.map((_, index) => buildLorebookCard(index)).join('') : '';
  if (!cards) {
    return (
      '<div class="character-library-empty lorebook-library-empty">'
      + `<p class="lorebook-library-empty-title">${EMPTY_TITLE}</p>`
      + `<p>${EMPTY_HELP}</p>`
      + '</div>'
    );
  }
  return `<div class="character-card-grid lorebook-card-grid">${cards}</div>`;
}

export function showLorebooks() {
  const page = document.getElementById('page');
  if (!page) return;
  setSidebarActivePage('lorebooks');
  page.innerHTML =
    '<section class="lorebook-page lorebook-library-page">'
    + '<h2>Lorebook Library</h2>'
    + `<p class="lorebook-page-intro">${LIBRARY_INTRO}</p>`
    + '<div class="lorebook-page-actions">'
    + '<button type="button" data-page-click="showCreateLorebook">Create Lorebook</button>'
    + '<button type="button" class="secondary" data-page-click="triggerLorebookImport">Import Lorebook</button>'
    + '</div>'
    + buildLibraryContent()
    + '</section>';
}

// Enter and Space open the details page as a click does; Space would otherwise scroll the
// page. The details page leads back here, so it is reached by name.
export function handleLorebookCardKeydown(event, index) {
  if (!event || (event.key !== 'Enter' && event.key !== ' ')) return;
  event.preventDefault();
  callPageFunction('showLorebookDetails', Number(index));
}
