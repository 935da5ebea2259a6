// The scenario editor's live budget panel and the counter of its details, which follow
// the details as the user types. They only show the budget; the save enforces it.

import { updateFieldCounter } from '../../chat/field-counters.js';
import { getScenarioDetailsProblemMessage, getScenarioDetailsValidation } from '../../chat/text-budgets.js';
import { SCENARIO_DETAILS_CHARACTER_LIMIT } from '../../library/text-limits.js';
import { buildLiveBudgetPanel, showLiveBudget } from '../common/budget-panels.js';
import { getEditorValue } from '../common/editor-value.js';

const SCENARIO_BUDGET_TITLE = 'Scenario Details Budget';
const SCENARIO_BUDGET_INITIAL_HELP =
  'Only Scenario Details are sent to the AI. The Scenario Name and Scenario Image stay in your Mirrowvale library for your own reference.';
const SCENARIO_BUDGET_VALID_HELP =
  'Only Scenario Details are sent to the AI when this scenario is selected. Scenario Name and Scenario Image are never sent to the model.';
const SCENARIO_BUDGET_OVER_HELP = 'Too large for Mirrowvale. ';
const SCENARIO_DETAILS_COUNTER_ID = 'scenarioDetailsCounter';

const SCENARIO_PANEL_IDS = Object.freeze({
  panel: 'scenarioBudgetPanel',
  total: 'scenarioBudgetTotal',
  help: 'scenarioBudgetHelp',
});

export function buildScenarioEditorBudgetPanel() {
  return buildLiveBudgetPanel(
    SCENARIO_PANEL_IDS,
    SCENARIO_BUDGET_TITLE,
    SCENARIO_DETAILS_CHARACTER_LIMIT,
    SCENARIO_BUDGET_INITIAL_HELP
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
