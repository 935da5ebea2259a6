// Checks a generated character reply against the Persona the user plays and records what
// looks like a contradiction of that Persona's identity. The findings are only stored with
// the message: the reply itself is never changed, retried or blocked.

import { looseNumber, looseText } from '../library/loose-values.js';
import { getConversationPersona } from '../library/personas-scenarios.js';

const PERSONA_ANATOMY_WARNING_KEY = 'unestablished-masculine-anatomy';
const PERSONA_PRONOUN_WARNING_KEY = 'persona-pronoun-conflict';
const PERSONA_ANATOMY_WARNING_MESSAGE =
  'This reply appears to assign masculine anatomy to {{user}}, but the active Persona, Pinned Memories, and user-authored messages do not explicitly establish masculine anatomy.';
const PERSONA_MASCULINE_PRONOUN_WARNING_MESSAGE =
  'This reply appears to use a masculine third-person pronoun for the active Persona, whose saved pronouns include she/her.';
const PERSONA_FEMININE_PRONOUN_WARNING_MESSAGE =
  'This reply appears to use a feminine third-person pronoun for the active Persona, whose saved pronouns include he/him.';

// "bulge" counts in a reply but does not establish anatomy.
const ESTABLISHING_ANATOMY_PATTERN = '\\b(?:penis|cock|dick|erection|shaft|testicles|scrotum|balls)\\b';
const REPLY_ANATOMY_GROUP = '(?:bulge|erection|cock|dick|penis|shaft|balls|testicles|scrotum)';
// A gap that never crosses a sentence end or a line break.
const SENTENCE_GAP_70 = '[^.!?\\n]{0,70}';
const SENTENCE_GAP_85 = '[^.!?\\n]{0,85}';
const SENTENCE_GAP_90 = '[^.!?\\n]{0,90}';
const DIAGNOSTIC_EXCERPT_BEFORE = 58;
const DIAGNOSTIC_EXCERPT_AFTER = 82;

/** @internal Exported for its tests. */
export function escapeRegularExpression(value) {
  if (value === undefined || value === null) return '';
  return String(value).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Case folds for ASCII letters only and keeps every position, so the pattern is lowered
// (except the letter after a backslash, as in \b or \S) and run on a lowered copy of the text.
function foldAsciiCase(text) {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

function foldAsciiCaseOfPattern(source) {
  return source.replace(/\\[\s\S]|[A-Z]/g, (part) => (part.length === 2 ? part : part.toLowerCase()));
}

// The leftmost case-insensitive match of a pattern (its text or a RegExp) in the text, as
// { text, start, length }, or null when there is none.
/** @internal Exported for its tests. */
export function getFirstRegexMatch(text, pattern) {
  const source = typeof pattern === 'string' ? pattern : looseText(pattern && pattern.source);
  const original = looseText(text);
  let expression;
  try {
    expression = new RegExp(foldAsciiCaseOfPattern(source));
  } catch {
    return null;
  }
  const match = expression.exec(foldAsciiCase(original));
  if (!match) return null;
  return {
    text: original.slice(match.index, match.index + match[0].length),
    start: match.index,
    length: match[0].length,
  };
}

function readExcerptPosition(value, fallback) {
  const number = looseNumber(value);
  return Number.isNaN(number) ? fallback : number;
}

/** @internal Exported for its tests. */
export function getDiagnosticExcerpt(text, matchStart, matchLength) {
  const source = looseText(text);
  const start = readExcerptPosition(matchStart, 0);
  const length = readExcerptPosition(matchLength, 1);
  const from = Math.max(0, start - DIAGNOSTIC_EXCERPT_BEFORE);
  const to = Math.min(source.length, start + length + DIAGNOSTIC_EXCERPT_AFTER);
  const excerpt = source.slice(from, to).replace(/\s+/g, ' ').trim();
  return (from > 0 ? '...' : '') + excerpt + (to < source.length ? '...' : '');
}

/** @internal Exported for its tests. */
export function addPersonaConsistencyWarning(warnings, key, message, excerpt) {
  if (!Array.isArray(warnings)) return;
  if (warnings.some((warning) => warning && warning.key === key)) return;
  warnings.push({ key: key, message: message, excerpt: excerpt });
}

function readPersonaField(persona, fieldName) {
  return persona && typeof persona === 'object' ? looseText(persona[fieldName]) : '';
}

// Whether the Persona's descriptions, the chat's Pinned Memories or anything the user wrote
// in the chat names masculine anatomy; the Persona's name, gender and pronouns do not count.
/** @internal Exported for its tests. */
export function getPersonaAnatomyEvidence(persona, conversation) {
  const record = conversation && typeof conversation === 'object' ? conversation : {};
  const messages = Array.isArray(record.messages) ? record.messages : [];
  const userTexts = messages
    .filter((message) => message && typeof message === 'object' && message.role === 'user')
    .map((message) => looseText(message.text));
  const establishedText = [
    readPersonaField(persona, 'physicalDescription'),
    readPersonaField(persona, 'personalityBackground'),
    readPersonaField(persona, 'extraDetails'),
    looseText(record.pinnedMemories),
    userTexts.join('\n'),
  ].join('\n');
  return getFirstRegexMatch(establishedText, ESTABLISHING_ANATOMY_PATTERN) !== null;
}

export function detectPersonaConsistencyWarnings(replyText, persona, conversation) {
  const warnings = [];
  const reply = looseText(replyText);
  if (!persona || typeof persona !== 'object' || !reply.trim()) return warnings;

  const trimmedName = readPersonaField(persona, 'name').trim();
  const nameUsable = trimmedName.length >= 2;
  const name = escapeRegularExpression(trimmedName);

  if (!getPersonaAnatomyEvidence(persona, conversation)) {
    const owner = nameUsable ? '(?:your|' + name + "(?:'s)?)" : '(?:your)';
    const possessor = nameUsable ? '(?:you|' + name + ')' : '(?:you)';
    const anatomyPatterns = [
      '\\b' + owner + '\\b' + SENTENCE_GAP_70 + '\\b' + REPLY_ANATOMY_GROUP + '\\b',
      '\\b'
        + REPLY_ANATOMY_GROUP
        + '\\b'
        + SENTENCE_GAP_85
        + '\\b(?:against|under|beneath|inside|in|from)\\s+'
        + owner
        + '\\s+(?:pants|jeans|shorts|underwear|clothes|clothing)\\b',
      '\\b' + REPLY_ANATOMY_GROUP + '\\b' + SENTENCE_GAP_70 + '\\b(?:of|belonging to)\\s+' + possessor + '\\b',
    ];
    // The first pattern that matches decides, even when a later one matches earlier.
    for (const pattern of anatomyPatterns) {
      const match = getFirstRegexMatch(reply, pattern);
      if (match) {
        addPersonaConsistencyWarning(
          warnings,
          PERSONA_ANATOMY_WARNING_KEY,
          PERSONA_ANATOMY_WARNING_MESSAGE,
          getDiagnosticExcerpt(reply, match.start, match.length)
        );
        break;
      }
    }
  }

  if (!nameUsable) return warnings;
  const pronouns = readPersonaField(persona, 'pronouns');
  const pronounChecks = [
    ['\\bshe\\s*\\/\\s*her\\b', '(?:he|him|his)', PERSONA_MASCULINE_PRONOUN_WARNING_MESSAGE],
    ['\\bhe\\s*\\/\\s*him\\b', '(?:she|her|hers)', PERSONA_FEMININE_PRONOUN_WARNING_MESSAGE],
  ];
  for (const [expectation, otherPronouns, message] of pronounChecks) {
    if (!getFirstRegexMatch(pronouns, expectation)) continue;
    const pattern =
      '(?:\\b'
      + name
      + '\\b'
      + SENTENCE_GAP_90
      + '\\b'
      + otherPronouns
      + '\\b|\\b'
      + otherPronouns
      + '\\b'
      + SENTENCE_GAP_90
      + '\\b'
      + name
      + '\\b)';
    const match = getFirstRegexMatch(reply, pattern);
    if (match) {
      addPersonaConsistencyWarning(
        warnings,
        PERSONA_PRONOUN_WARNING_KEY,
        message,
        getDiagnosticExcerpt(reply, match.start, match.length)
      );
    }
  }
  return warnings;
}

// Every generated reply becomes a stored message here. The character index plays no part.
export function createGeneratedCharacterMessage(characterIndex, conversation, replyText) {
  const text = looseText(replyText);
  const message = { role: 'character', text: text };
  const warnings = detectPersonaConsistencyWarnings(text, getConversationPersona(conversation), conversation);
  if (warnings.length > 0) message.personaConsistencyWarnings = warnings;
  return message;
}

// The detector reads a character speaking of himself near the Persona's name as a
// reference to the Persona, so its findings are kept out of sight.
export function buildPersonaConsistencyWarningMarkup() {
  return '';
}
