// The Scenario Library page: every scenario of the library as a card, in library order,
// with the ways to create or import one. A card opens the scenario's details page by click
// or key press; the details page sits beside this module and reaches back to it, so it is
// called by name.

import { keepDataImageSource } from '../../library/image-sources.js';
import { scenarios } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { getScenarioCardDescription } from '../../library/personas-scenarios.js';
import { escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { callPageFunction } from '../../shell/page-functions.js';
import { findScenarioAt } from './scenario-lookup.js';

const LIBRARY_INTRO =
  "Reusable story setups for any character. When a custom scenario is selected in a chat, Mirrowvale sends only its Scenario Details to the AI and ignores that character's built-in Scenario field. Scenario Name and Scenario Image are for your library only and are never sent to the model.";
const EMPTY_TITLE = 'No custom scenarios have been created yet.';
const EMPTY_HELP =
  "Scenarios are reusable story setups. Select one inside any chat to replace that character's built-in Scenario field for future AI replies.";

// The card's label names the scenario, so the picture itself is decorative.
function buildScenarioCardImage(scenario) {
  const image = keepDataImageSource(scenario.imageData);
  return image
    ? `<img class="character-card-image scenario-card-image" src="${escapeHtml(image)}" alt="">`
    : '<div class="character-card-no-image">No image added</div>';
}

// The card wears the character card's look, so both libraries read alike.
/** @internal Exported for its tests. */
export function buildScenarioCard(index) {
  const found = findScenarioAt(index);
  if (!found) return '';
  const { position, scenario } = found;
  const name = looseText(scenario.name);
  return (
    `<div class="character-card scenario-card" role="button" tabindex="0" aria-label="${escapeHtml(`Open ${name} scenario`)}"`
    + ` data-scenario-index="${position}" data-page-click="showScenarioDetails"`
    + ` data-page-keydown="handleScenarioCardKeydown" data-page-argument="${position}">`
    + `<div class="character-card-image-area">${buildScenarioCardImage(scenario)}</div>`
    + '<div class="character-card-content">'
    + `<h3 class="character-card-name">${escapeHtml(name)}</h3>`
    + `<p class="character-card-description">${escapeHtml(getScenarioCardDescription(scenario))}</p>`
    + '</div></div>'
  );
}

function buildLibraryContent() {
  const cards = Array.isArray(scenarios) ? scenarios.map((_, index) => buildScenarioCard(index)).join('') : '';
  if (!cards) {
    return (
      '<div class="character-library-empty scenario-library-empty">'
      + `<p><strong>${EMPTY_TITLE}</strong></p>`
      + `<p>${escapeHtml(EMPTY_HELP)}</p>`
      + '</div>'
    );
  }
  return `<div class="character-card-grid scenario-card-grid">${cards}</div>`;
}

export function showScenarios() {
  const page = document.getElementById('page');
  if (!page) return;
  setSidebarActivePage('scenarios');
  page.innerHTML =
    '<section class="scenario-page scenario-library-page">'
    + '<h2>Scenario Library</h2>'
    + `<p class="scenario-page-intro">${escapeHtml(LIBRARY_INTRO)}</p>`
    + '<div class="scenario-page-actions">'
    + '<button type="button" data-page-click="showCreateScenario">Create Scenario</button>'
    + '<button type="button" class="secondary" data-page-click="triggerScenarioImport">Import Scenario</button>'
    + '</div>'
    + buildLibraryContent()
    + '</section>';
}

// The scenario at a page control's index; without one, the user lands on the library
// instead and gets null.
export function findScenarioOrShowLibrary(index) {
  const found = findScenarioAt(index);
  if (!found) showScenarios();
  return found;
}

// Enter and Space open the details page as a click does; Space would otherwise scroll the
// page.
export function handleScenarioCardKeydown(event, index) {
  if (!event || (event.key !== 'Enter' && event.key !== ' ')) return;
  event.preventDefault();
  callPageFunction('showScenarioDetails', Number(index));
}
