// The details page of one lorebook: its image, its entries one collapsible section each,
// the problems of a stored lorebook that no longer passes the lorebook rules, and every
// action on it. A lorebook from older data or a file is shown whatever its problems, so
// the user can see what to fix.

import { keepDataImageSource } from '../../library/image-sources.js';
import { looseText } from '../../library/loose-values.js';
import { getLorebookEntryList, getLorebookEntryPriority, getLorebookValidation } from '../../library/lorebook-validation.js';
import { LOREBOOK_MAX_ENTRIES } from '../../library/text-limits.js';
import { escapeHtml, renderMarkdown } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { showLorebooks } from './lorebook-library.js';
import { findLorebookAt, getLorebookDisplayName } from './lorebook-lookup.js';

const COUNT_NOTE = ' entries. Each enabled character uses at most 3 matching entries for a reply.';

function buildReferenceImage(lorebook, name) {
  const image = keepDataImageSource(lorebook.imageData);
  const content = image
    ? `<img class="lorebook-details-image" src="${escapeHtml(image)}" alt="${escapeHtml(name)} Lorebook image">`
    : '<p class="lorebook-details-no-image">No Lorebook image added yet.</p>';
  return `<section class="lorebook-details-block"><h3>Reference Image</h3>${content}</section>`;
}

// A priority that is no number at all is shown as it was stored, so the user sees what
// the problem line speaks of.
function describePriority(entry) {
  const priority = getLorebookEntryPriority(entry);
  return Number.isFinite(priority) ? String(priority) : looseText(entry.priority);
}

function buildEntrySection(entry) {
  const name = looseText(entry.name).trim() || 'Unnamed Entry';
  return (
    '<details class="markdown-section lorebook-details-entry">'
    + '<summary>'
    + `<span class="lorebook-details-entry-name">${escapeHtml(name)}</span>`
    + `<span class="lorebook-details-entry-priority">Priority ${escapeHtml(describePriority(entry))}</span>`
    + '</summary>'
    + '<div class="markdown-section-content">'
    + `<p class="lorebook-details-keywords"><strong>Keywords:</strong> ${escapeHtml(looseText(entry.keywords))}</p>`
    + renderMarkdown(entry.details)
    + '</div></details>'
  );
}

function buildEntries(entries) {
  const sections =
    entries.length > 0
      ? entries.map(buildEntrySection).join('')
      : '<p class="lorebook-details-no-entries">No entries have been added yet.</p>';
  return `<section class="lorebook-details-entries"><h3>Entries</h3>${sections}</section>`;
}

function buildActions(position) {
  const argument = ` data-page-argument="${position}"`;
  return (
    '<div class="lorebook-page-actions">'
    + `<button type="button" data-page-click="showEditLorebook"${argument}>Edit Lorebook</button>`
    + `<button type="button" class="secondary" data-page-click="exportLorebook"${argument}>Export Lorebook</button>`
    + `<button type="button" class="danger" data-page-click="deleteLorebook"${argument}>Delete Lorebook</button>`
    + '<button type="button" class="secondary" data-page-click="showLorebooks">Back to Lorebooks</button>'
    + '</div>'
  );
}

function buildDetailsMarkup(position, lorebook) {
  const name = getLorebookDisplayName(lorebook);
  const entries = getLorebookEntryList(lorebook);
  const validation = getLorebookValidation(lorebook);
  const warning = validation.isValid
    ? ''
    : `<p class="context-limit-warning lorebook-details-warning">${escapeHtml(validation.errors.join(' '))}</p>`;
  return (
    `<section class="lorebook-page lorebook-details-page" data-lorebook-index="${position}">`
    + `<h2 class="lorebook-details-name">${escapeHtml(name)}</h2>`
    + buildReferenceImage(lorebook, name)
    + '<p class="lorebook-details-count">'
    + `<span class="lorebook-entry-count">${entries.length} / ${LOREBOOK_MAX_ENTRIES}</span>${COUNT_NOTE}</p>`
    + warning
    + buildEntries(entries)
    + buildActions(position)
    + '</section>'
  );
}

export function showLorebookDetails(index) {
  const page = document.getElementById('page');
  if (!page) return;
  setSidebarActivePage('lorebooks');
  const found = findLorebookAt(index);
  if (!found) {
    showLorebooks();
    return;
  }
  page.innerHTML = buildDetailsMarkup(found.position, found.lorebook);
}
