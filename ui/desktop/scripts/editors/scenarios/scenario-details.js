// The details page of one scenario: its picture, the size of the details that a chat sends
// to the AI, the details themselves and every action on it. It wears the character details
// page's look. Its buttons name their page functions; the export among them belongs to the
// exchange files.

import { getScenarioDetailsValidation } from '../../chat/text-budgets.js';
import { keepDataImageSource } from '../../library/image-sources.js';
import { looseText } from '../../library/loose-values.js';
import { buildMarkdownDetailsSection, escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { buildStaticBudgetPanel } from '../common/budget-panels.js';
import { findScenarioOrShowLibrary } from './scenario-library.js';

const BUDGET_TITLE = 'Scenario Details Budget';
const BUDGET_VALID_HELP =
  'Only Scenario Details are sent to the AI when this scenario is selected. The name and image are library-only.';
const BUDGET_OVER_HELP = 'Too large for Mirrowvale. Edit this scenario before selecting it in a chat.';
const NO_DETAILS = 'No Scenario Details added yet.';

function buildImageBlock(scenario, name) {
  const image = keepDataImageSource(scenario.imageData);
  const content = image
    ? `<img class="scenario-details-image" src="${escapeHtml(image)}" alt="${escapeHtml(name + ' scenario image')}">`
    : '<p class="scenario-details-no-image">No scenario image added yet.</p>';
  return `<section class="character-details-block"><h3>Scenario Image</h3>${content}</section>`;
}

// Older data may hold details past the limit: the page still shows them, and says why the
// scenario must be edited before a chat may use it.
function buildBudgetPanel(scenario) {
  const validation = getScenarioDetailsValidation(scenario);
  const helpText = validation.isValid ? BUDGET_VALID_HELP : BUDGET_OVER_HELP;
  return buildStaticBudgetPanel(BUDGET_TITLE, validation.count, validation.limit, helpText, validation.isValid);
}

function buildActions(position) {
  const argument = ` data-page-argument="${position}"`;
  return (
    '<div class="character-details-actions">'
    + `<button type="button" class="primary" data-page-click="showEditScenario"${argument}>Edit Scenario</button>`
    + `<button type="button" class="secondary" data-page-click="exportScenario"${argument}>Export Scenario</button>`
    + `<button type="button" class="danger" data-page-click="deleteScenario"${argument}>Delete Scenario</button>`
    + '<button type="button" data-page-click="showScenarios">Back to Scenarios</button>'
    + '</div>'
  );
}

export function showScenarioDetails(index) {
  const page = document.getElementById('page');
  if (!page) return;
  const found = findScenarioOrShowLibrary(index);
  if (!found) return;
  setSidebarActivePage('scenarios');
  const { position, scenario } = found;
  const name = looseText(scenario.name);
  page.innerHTML =
    `<section class="character-details-page scenario-details-page" data-scenario-index="${position}">`
    + `<h2 class="character-details-name">${escapeHtml(name)}</h2>`
    + buildImageBlock(scenario, name)
    + buildBudgetPanel(scenario)
    + buildMarkdownDetailsSection('Scenario Details', looseText(scenario.details), NO_DETAILS, true)
    + buildActions(position)
    + '</section>';
}
