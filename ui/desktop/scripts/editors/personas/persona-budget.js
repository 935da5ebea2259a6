// The persona editor's live AI budget panel and the counters of its detail fields, which
// follow the fields as the user types. They only show the budget; the save enforces it.

import { updateFieldCounter } from '../../chat/field-counters.js';
import { countCharacters, getPersonaAiBudget, getPersonaBudgetProblemMessage } from '../../chat/text-budgets.js';
import { PERSONA_TOTAL_CHARACTER_LIMIT } from '../../library/text-limits.js';
import { buildLiveBudgetPanel, showLiveBudget } from '../common/budget-panels.js';
import { getEditorValue } from '../common/editor-value.js';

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

const PERSONA_PANEL_IDS = Object.freeze({
  panel: 'personaBudgetPanel',
  total: 'personaBudgetTotal',
  help: 'personaBudgetHelp',
});

export function buildPersonaEditorBudgetPanel() {
  return buildLiveBudgetPanel(
    PERSONA_PANEL_IDS,
    PERSONA_BUDGET_TITLE,
    PERSONA_TOTAL_CHARACTER_LIMIT,
    PERSONA_BUDGET_INITIAL_HELP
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
  const helpText = budget.isValid ? PERSONA_BUDGET_VALID_HELP : PERSONA_BUDGET_OVER_HELP + getPersonaBudgetProblemMessage(budget);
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
