// Whether a character alone fits Performance Mode, the small-context mode for slower
// computers, and the marker its card shows for it. The estimate counts what every prompt
// of the character carries before any Persona, custom Scenario, story memory or chat
// history is added.

import { PERMANENT_PROMPT_CHARACTER_RESERVE, formatCharacterCount, getCharacterAiBudget } from '../../chat/text-budgets.js';
import { looseFlag } from '../../library/loose-values.js';
import { getCharacterPublicationStatus } from '../../library/publication-status.js';
import { getLorebookById } from '../../library/record-lookups.js';
import {
  LOREBOOK_ACTIVE_CHARACTER_BUDGET,
  PERFORMANCE_PROMPT_CHARACTER_BUDGET,
  PERFORMANCE_PROMPT_WARNING_THRESHOLD,
} from '../../library/text-limits.js';
import { escapeHtml } from '../../shell/markdown.js';

/** @internal Exported for its tests. */
export function getCharacterPerformanceCompatibility(character) {
  const budget = getCharacterAiBudget(character);
  // A link to a lorebook that no longer exists adds nothing to a prompt.
  const includesLorebookReserve = Boolean(
    character && looseFlag(character.lorebookEnabled) && getLorebookById(character.lorebookId)
  );
  const estimatedTotal =
    budget.total
    + (includesLorebookReserve ? LOREBOOK_ACTIVE_CHARACTER_BUDGET : 0)
    // The same room the chat's context gate keeps free for the fixed parts of the prompt.
    + PERMANENT_PROMPT_CHARACTER_RESERVE;
  let status = 'ok';
  if (budget.fieldProblems.length > 0 || estimatedTotal > PERFORMANCE_PROMPT_CHARACTER_BUDGET) {
    status = 'unsupported';
  } else if (estimatedTotal > PERFORMANCE_PROMPT_WARNING_THRESHOLD) {
    status = 'warning';
  }
  return {
    status,
    characterTotal: budget.total,
    estimatedTotal,
    limit: PERFORMANCE_PROMPT_CHARACTER_BUDGET,
    includesLorebookReserve,
  };
}

const PERFORMANCE_BADGES = Object.freeze({
  ok: { mark: '✓', className: 'is-ok', lead: 'Performance Mode OK' },
  warning: { mark: '!', className: 'is-warning', lead: 'Performance Mode may be tight' },
});

// A character that cannot fit shows no marker at all: the card has no room to explain why,
// and its editor does.
export function buildCharacterPerformanceBadge(character) {
  const compatibility = getCharacterPerformanceCompatibility(character);
  const badge = PERFORMANCE_BADGES[compatibility.status];
  if (!badge) return '';
  const description =
    `${badge.lead}: estimated ${formatCharacterCount(compatibility.estimatedTotal)} / `
    + `${formatCharacterCount(compatibility.limit)} characters before Persona, custom Scenario, story memory, and chat history.`
    + (compatibility.includesLorebookReserve ? ' Includes the linked Lorebook reserve.' : '');
  const below = getCharacterPublicationStatus(character) ? ' is-below-publication' : '';
  return (
    `<span class="character-performance-badge ${badge.className}${below}" role="img"`
    + ` title="${escapeHtml(description)}" aria-label="${escapeHtml(description)}">`
    + `<span class="character-performance-letter" aria-hidden="true">P</span>`
    + `<span class="character-performance-mark" aria-hidden="true">${badge.mark}</span></span>`
  );
}
