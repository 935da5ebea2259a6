// The AI budget panels of the library pages: a static panel for the details pages, and
// the live panels of the persona and scenario editors, which follow the fields as the
// user types. They only show the budgets; the saving pages enforce them.

import { formatCharacterCount } from '../../chat/text-budgets.js';
import { escapeHtml } from '../../shell/markdown.js';

// From this share of its limit on, a budget is shown as close to full, so the user can
// trim before a save is refused.
const NEAR_LIMIT_RATIO = 0.85;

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
  return (
    '<section class="ai-budget-panel'
    + (state ? ' ' + state : '')
    + '"'
    + idAttribute(ids.panel)
    + '>'
    + '<div class="ai-budget-heading">'
    + '<h3 class="ai-budget-title">'
    + escapeHtml(title)
    + '</h3>'
    + '<span class="ai-budget-total"'
    + idAttribute(ids.total)
    + '>'
    + escapeHtml(formatBudgetTotal(used, limit))
    + '</span>'
    + '</div>'
    + '<p class="ai-budget-help"'
    + idAttribute(ids.help)
    + '>'
    + escapeHtml(helpText)
    + '</p>'
    + '</section>'
  );
}

export function buildStaticBudgetPanel(title, used, limit, helpText, isValid) {
  return buildBudgetPanelMarkup({}, title, used, limit, helpText, getBudgetState(used, limit, isValid));
}

// A live panel as an editor opens: nothing counted yet. `ids` names the panel, its total
// and its help line ({ panel, total, help }), which `showLiveBudget` updates.
export function buildLiveBudgetPanel(ids, title, limit, initialHelp) {
  return buildBudgetPanelMarkup(ids, title, 0, limit, initialHelp, '');
}

// Brings a live panel in step with a freshly computed budget, in place, so the field the
// user is typing in keeps its focus.
export function showLiveBudget(panel, ids, used, limit, isValid, helpText) {
  const state = getBudgetState(used, limit, isValid);
  panel.classList.toggle('is-over-limit', state === 'is-over-limit');
  panel.classList.toggle('is-near-limit', state === 'is-near-limit');
  const total = document.getElementById(ids.total);
  if (total) total.textContent = formatBudgetTotal(used, limit);
  const help = document.getElementById(ids.help);
  if (help) help.textContent = helpText;
}
