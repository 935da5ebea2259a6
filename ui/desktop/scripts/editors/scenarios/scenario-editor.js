// The scenario editor, for a new scenario and for a stored one. The draft lives in the
// page's controls and in the chosen image until it is saved; the live budget panel follows
// the details as the user types.

import { keepDataImageSource } from '../../library/image-sources.js';
import { looseText } from '../../library/loose-values.js';
import { buildMarkdownEditorSection, escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { readPickedRecordImage, showRecordImagePreview } from '../common/record-image-choice.js';
import { buildScenarioEditorBudgetPanel, getScenarioEditorOptions, updateScenarioBudget } from './scenario-budget.js';
import { showScenarioDetails } from './scenario-details.js';
import { selectedScenarioImageData, setEditedScenario, setSelectedScenarioImageData } from './scenario-editor-state.js';
import { findScenarioOrShowLibrary, showScenarios } from './scenario-library.js';
import { findEditedScenario } from './scenario-lookup.js';

const SCENARIO_NAME_INPUT_LIMIT = 80;
const DETAILS_ROWS = 14;

const CREATE_HELP =
  'Scenario Name and Scenario Image help people identify this scenario in the library and chat selector. Only Scenario Details are sent to the AI.';
const EDIT_HELP =
  'Only Scenario Details are sent to the AI. The Scenario Name and Scenario Image are library-only and help users select this scenario.';
const EDIT_IMAGE_HELP = 'Choose a new image only if you want to replace the current one.';
const NAME_PLACEHOLDER = 'Example: Snowbound Cabin, Office After Hours, Pride Festival';
const DETAILS_PLACEHOLDER =
  'Write the setting, relationship context, premise, conflict, important NPCs, rules, and story direction. Markdown is supported.';

// The preview stays hidden until there is an image to show.
function buildImageField(isEdit) {
  const image = selectedScenarioImageData;
  const preview =
    `<img id="scenarioImagePreview" class="scenario-image-preview" alt="Scenario image preview" width="250"`
    + (image ? ` src="${escapeHtml(image)}">` : ' hidden>');
  return (
    '<div class="character-editor-field scenario-editor-field">'
    + '<label class="character-editor-label" for="scenarioImage">Scenario Image:</label>'
    + '<span class="character-image-picker scenario-image-picker">'
    + '<input type="file" id="scenarioImage" accept="image/*" data-page-change="previewScenarioImage"></span>'
    + (isEdit ? `<p class="character-editor-help">${EDIT_IMAGE_HELP}</p>` : '')
    + preview
    + '</div>'
  );
}

function buildNameField(name) {
  return (
    '<div class="character-editor-field scenario-editor-field">'
    + '<label class="character-editor-label" for="scenarioName">Scenario Name:</label>'
    + `<input type="text" id="scenarioName" maxlength="${SCENARIO_NAME_INPUT_LIMIT}"`
    + ` placeholder="${escapeHtml(NAME_PLACEHOLDER)}" value="${escapeHtml(name)}">`
    + '</div>'
  );
}

function buildActions(saveLabel) {
  return (
    '<div class="scenario-editor-actions">'
    + `<button type="button" id="scenarioSaveButton" data-page-click="saveScenario">${escapeHtml(saveLabel)}</button>`
    + '<button type="button" class="secondary" data-page-click="cancelScenarioEditor">Cancel</button>'
    + '</div>'
  );
}

function renderScenarioEditor(options) {
  document.getElementById('page').innerHTML =
    '<section class="scenario-page scenario-editor-page">'
    + `<h2>${escapeHtml(options.title)}</h2>`
    + `<p class="scenario-page-intro">${escapeHtml(options.help)}</p>`
    + '<div class="character-editor-section scenario-editor-form">'
    + buildImageField(options.isEdit)
    + buildNameField(options.name)
    + buildScenarioEditorBudgetPanel()
    + buildMarkdownEditorSection(
      'Scenario Details',
      'scenarioDetails',
      options.details,
      DETAILS_ROWS,
      DETAILS_PLACEHOLDER,
      true,
      getScenarioEditorOptions()
    )
    + '</div>'
    + buildActions(options.saveLabel)
    + '</section>';
  updateScenarioBudget();
}

export function showCreateScenario() {
  if (!document.getElementById('page')) return;
  setSidebarActivePage('scenarios');
  setEditedScenario(null, null);
  setSelectedScenarioImageData('');
  renderScenarioEditor({
    title: 'Create Scenario',
    help: CREATE_HELP,
    name: '',
    details: '',
    saveLabel: 'Save Scenario',
    isEdit: false,
  });
}

export function showEditScenario(index) {
  if (!document.getElementById('page')) return;
  const found = findScenarioOrShowLibrary(index);
  if (!found) return;
  setSidebarActivePage('scenarios');
  const { position, scenario } = found;
  setEditedScenario(position, scenario);
  setSelectedScenarioImageData(keepDataImageSource(scenario.imageData));
  renderScenarioEditor({
    title: 'Edit Scenario',
    help: EDIT_HELP,
    name: looseText(scenario.name),
    details: looseText(scenario.details),
    saveLabel: 'Save Changes',
    isEdit: true,
  });
}

// Cancel leaves without asking: to the details page of the edited scenario where it
// stands now, or to the library for a new scenario and for one that has left the library.
export function cancelScenarioEditor() {
  const found = findEditedScenario();
  if (found) showScenarioDetails(found.position);
  else showScenarios();
}

// A file that cannot be read leaves the image as it was, without a message.
export async function previewScenarioImage(event) {
  const picked = await readPickedRecordImage(event);
  if (picked.outcome !== 'read') return;
  setSelectedScenarioImageData(picked.source);
  showRecordImagePreview('scenarioImagePreview', picked.source);
}
