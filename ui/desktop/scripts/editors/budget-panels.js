// The AI budget panels of the library pages: a static panel for the details pages, and the
// live panels of the persona and scenario editors, which follow the fields as the user
// types. They only show the budgets; the saving pages enforce them.

import { updateFieldCounter } from '../chat/field-counters.js';
import {
  countCharacters,
  formatCharacterCount,
  getPersonaAiBudget,
  getPersonaBudgetProblemMessage,
  getScenarioDetailsProblemMessage,
  getScenarioDetailsValidation,
} from '../chat/text-budgets.js';
import { PERSONA_TOTAL_CHARACTER_LIMIT, SCENARIO_DETAILS_CHARACTER_LIMIT } from '../library/text-limits.js';
import { escapeHtml } from '../shell/markdown.js';

// From this share of its limit on, a budget is shown as close to full, so the user can
// trim before a save is refused.
const NEAR_LIMIT_RATIO = 0.85;

const PERSONA_BUDGET_TITLE = 'Persona AI Budget';
const PERSONA_BUDGET_INITIAL_HELP =
  'Persona name, gender, pronouns, and all persona detail fields count toward this total whenever the persona is selected in a chat.';
const PERSONA_BUDGET_VALID_HELP =
  "Safe for Mirrowvale's included local AI. Name, gender, and pronouns are included in this total.";
const PERSONA_BUDGET_OVER_HELP = "Too large for Mirrowvale's included local AI. ";
const PERSONA_COUNTED_DETAIL_FIELDS = Object.freeze([
  'personaPhysicalDescription',
  'personaPersonalityBackground',
  'personaExtraDetails',
]);

const SCENARIO_BUDGET_TITLE = 'Scenario Details Budget';
const SCENARIO_BUDGET_INITIAL_HELP =
  'Only Scenario Details are sent to the AI. The Scenario Name and Scenario Image stay in your Mirrowvale library for your own reference.';
const SCENARIO_BUDGET_VALID_HELP =
  'Only Scenario Details are sent to the AI when this scenario is selected. Scenario Name and Scenario Image are never sent to the model.';
const SCENARIO_BUDGET_OVER_HELP = 'Too large for Mirrowvale. ';
const SCENARIO_DETAILS_COUNTER_ID = 'scenarioDetailsCounter';

// An invalid record is always shown as over its limit, never merely near it, whatever the
// ratio says: the user has to act either way.
function getBudgetState(used, limit, isValid) {
  if (!isValid) return 'is-over-limit';
  const ratio = limit > 0 ? used / limit : 0;
  return ratio >= NEAR_LIMIT_RATIO ? 'is-near-limit' : '';
}

function formatBudgetTotal(used, limit) {
  return formatCharacterCount(used) + ' / ' + formatCharacterCount(limit) + ' characters';
}

function buildBudgetPanelMarkup(ids, title, used, limit, helpText, state) {
  const idAttribute = (id) => (id ? ' id="' + escapeHtml(id) + '"' : '');
  return '<section class="ai-budget-panel' + (state ? ' ' + state : '') + '"' + idAttribute(ids.panel) + '>'
    + '<div class="ai-budget-heading">'
    + '<h3 class="ai-budget-title">' + escapeHtml(title) + '</h3>'
    + '<span class="ai-budget-total"' + idAttribute(ids.total) + '>' + escapeHtml(formatBudgetTotal(used, limit)) + '</span>'
    + '</div>'
    + '<p class="ai-budget-help"' + idAttribute(ids.help) + '>' + escapeHtml(helpText) + '</p>'
    + '</section>';
}

export function buildStaticBudgetPanel(title, used, limit, helpText, isValid) {
  return buildBudgetPanelMarkup({}, title, used, limit, helpText, getBudgetState(used, limit, isValid));
}

export function getEditorValue(fieldId) {
  const control = document.getElementById(fieldId);
  if (!control || typeof control.value !== 'string') return '';
  return control.value;
}

// Brings a live panel in step with a freshly computed budget, in place, so the field the
// user is typing in keeps its focus.
function showLiveBudget(panel, ids, used, limit, isValid, helpText) {
  const state = getBudgetState(used, limit, isValid);
  panel.classList.toggle('is-over-limit', state === 'is-over-limit');
  panel.classList.toggle('is-near-limit', state === 'is-near-limit');
  const total = document.getElementById(ids.total);
  if (total) total.textContent = formatBudgetTotal(used, limit);
  const help = document.getElementById(ids.help);
  if (help) help.textContent = helpText;
}

const PERSONA_PANEL_IDS = Object.freeze({
  panel: 'personaBudgetPanel',
  total: 'personaBudgetTotal',
  help: 'personaBudgetHelp',
});

export function buildPersonaEditorBudgetPanel() {
  return buildBudgetPanelMarkup(
    PERSONA_PANEL_IDS, PERSONA_BUDGET_TITLE, 0, PERSONA_TOTAL_CHARACTER_LIMIT, PERSONA_BUDGET_INITIAL_HELP, ''
  );
}

// Each detail field may hold as much as the whole persona, so its own counter shows no
// limit; only older data can mark it, and the panel is what shows an over-budget persona.
export function updatePersonaBudget() {
  const panel = document.getElementById(PERSONA_PANEL_IDS.panel);
  if (!panel) return;
  const budget = getPersonaAiBudget({
    name: getEditorValue('personaName'),
    gender: getEditorValue('personaGender'),
    customGender: getEditorValue('personaCustomGender'),
    pronouns: getEditorValue('personaPronouns'),
    physicalDescription: getEditorValue('personaPhysicalDescription'),
    personalityBackground: getEditorValue('personaPersonalityBackground'),
    extraDetails: getEditorValue('personaExtraDetails'),
  });
  for (const fieldId of PERSONA_COUNTED_DETAIL_FIELDS) {
    updateFieldCounter(fieldId + 'Counter', countCharacters(getEditorValue(fieldId)), PERSONA_TOTAL_CHARACTER_LIMIT, false);
  }
  const helpText = budget.isValid
    ? PERSONA_BUDGET_VALID_HELP
    : PERSONA_BUDGET_OVER_HELP + getPersonaBudgetProblemMessage(budget);
  showLiveBudget(panel, PERSONA_PANEL_IDS, budget.total, budget.totalLimit, budget.isValid, helpText);
}

// The input handler is a page function's name: the Markdown editor section marks its field
// with it and the page's delegated input listener calls it.
export function getPersonaEditorOptions(fieldId) {
  return {
    maxLength: PERSONA_TOTAL_CHARACTER_LIMIT,
    counterId: String(fieldId) + 'Counter',
    inputAction: 'updatePersonaBudget',
  };
}

const SCENARIO_PANEL_IDS = Object.freeze({
  panel: 'scenarioBudgetPanel',
  total: 'scenarioBudgetTotal',
  help: 'scenarioBudgetHelp',
});

export function buildScenarioEditorBudgetPanel() {
  return buildBudgetPanelMarkup(
    SCENARIO_PANEL_IDS, SCENARIO_BUDGET_TITLE, 0, SCENARIO_DETAILS_CHARACTER_LIMIT, SCENARIO_BUDGET_INITIAL_HELP, ''
  );
}

export function updateScenarioBudget() {
  const panel = document.getElementById(SCENARIO_PANEL_IDS.panel);
  if (!panel) return;
  const validation = getScenarioDetailsValidation({ details: getEditorValue('scenarioDetails') });
  updateFieldCounter(SCENARIO_DETAILS_COUNTER_ID, validation.count, validation.limit, true);
  const helpText = validation.isValid
    ? SCENARIO_BUDGET_VALID_HELP
    : SCENARIO_BUDGET_OVER_HELP + getScenarioDetailsProblemMessage(validation);
  showLiveBudget(panel, SCENARIO_PANEL_IDS, validation.count, validation.limit, validation.isValid, helpText);
}

export function getScenarioEditorOptions() {
  return {
    maxLength: SCENARIO_DETAILS_CHARACTER_LIMIT,
    counterId: SCENARIO_DETAILS_COUNTER_ID,
    inputAction: 'updateScenarioBudget',
  };
}
