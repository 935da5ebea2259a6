// The newest messages of a chat that fit a character budget, the oldest kept message
// cropped around a marker when even it alone is too long. The prompt's history, the
// Immediate Continuity Check and the Memory Log request all choose their messages here.

import { cutToCharacterLimit } from '../shell/text-cut.js';

// The cost of a history entry beyond its own text, so that many tiny messages cannot
// crowd the budget for free.
const PROMPT_HISTORY_ENTRY_OVERHEAD = 40;
const CONTEXT_CROP_MARKER = '\n[Earlier portion trimmed for context]\n';

export function promptHistoryText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// A text longer than the budget keeps its beginning and its end around a marker, so the
// model still sees how the message opens and where it arrived.
/** @internal Exported for its tests. */
export function cropMessageForContext(text, maximumCharacters) {
  const value = promptHistoryText(text);
  if (value.length <= maximumCharacters) return value;
  const remaining = Math.max(0, maximumCharacters - CONTEXT_CROP_MARKER.length);
  const headLength = Math.ceil(remaining * 0.7);
  const tailLength = remaining - headLength;
  let tail = tailLength > 0 ? value.slice(value.length - tailLength) : '';
  // Never start the tail with the second half of a surrogate pair.
  const first = tail.charCodeAt(0);
  if (first >= 0xdc00 && first <= 0xdfff) tail = tail.slice(1);
  return cutToCharacterLimit(value, headLength) + CONTEXT_CROP_MARKER + tail;
}

// Walks from the newest entry back and stops at the first one that does not fit, so the
// work is bounded by the budget rather than by the length of the chat.
export function selectNewestMessagesWithinCharacterBudget(messages, maximumCharacters) {
  if (!Array.isArray(messages)) return [];
  const taken = [];
  let total = 0;
  for (let position = messages.length - 1; position >= 0; position -= 1) {
    const entry = messages[position];
    const role = entry ? entry.role : undefined;
    const text = promptHistoryText(entry ? entry.text : undefined);
    const cost = text.length + PROMPT_HISTORY_ENTRY_OVERHEAD;
    if (taken.length > 0 && total + cost > maximumCharacters) break;
    if (taken.length === 0 && cost > maximumCharacters) {
      const cropLength = Math.max(1, maximumCharacters - PROMPT_HISTORY_ENTRY_OVERHEAD);
      taken.push({ role: role, text: cropMessageForContext(text, cropLength) });
      break;
    }
    taken.push({ role: role, text: text });
    total += cost;
  }
  return taken.reverse();
}
