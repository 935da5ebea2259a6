// Local retrieval over a character's Extra Details: the field can be far larger than any
// prompt allows, so each prompt gets the chunks that read like standing instructions plus
// the chunks that best match the recent conversation. Nothing is indexed or cached; both
// texts are rebuilt from the field and the messages on every prompt.

import {
  EXTRA_DETAILS_RAG_ACTIVE_CHARACTER_BUDGET,
  EXTRA_DETAILS_RAG_CHUNK_OVERLAP,
  EXTRA_DETAILS_RAG_CHUNK_TARGET,
  EXTRA_DETAILS_RAG_MAX_ALWAYS_ACTIVE_CHUNKS,
  EXTRA_DETAILS_RAG_MAX_RELEVANT_CHUNKS,
  EXTRA_DETAILS_RAG_PERSISTENT_CHARACTER_BUDGET,
} from '../library/text-limits.js';

/** @internal Exported for its tests. */
export const EXTRA_DETAILS_RAG_STOP_WORDS = new Set([
  'the',
  'and',
  'that',
  'this',
  'with',
  'from',
  'into',
  'when',
  'then',
  'than',
  'they',
  'them',
  'their',
  'there',
  'here',
  'have',
  'has',
  'had',
  'does',
  'did',
  'doing',
  'will',
  'would',
  'should',
  'could',
  'can',
  'are',
  'was',
  'were',
  'been',
  'being',
  'for',
  'but',
  'not',
  'you',
  'your',
  'user',
  'char',
  'character',
  'about',
  'what',
  'where',
  'which',
  'while',
  'also',
  'only',
  'very',
  'more',
  'most',
  'some',
  'such',
  'each',
  'every',
  'any',
  'all',
  'our',
  'out',
  'over',
  'under',
  'between',
  'through',
  'after',
  'before',
  'because',
  'who',
  'whom',
  'whose',
  'how',
  'why',
  'its',
  'his',
  'her',
  'she',
  'him',
  'he',
  'hers',
  'himself',
  'herself',
  'we',
  'us',
  'i',
  'me',
  'my',
  'mine',
  'it',
  'of',
  'to',
  'in',
  'on',
  'at',
  'as',
  'or',
  'if',
  'is',
  'be',
  'a',
  'an',
]);

// A block longer than this is cut into pieces; a shorter one always stays whole.
const EXTRA_DETAILS_RAG_LONG_BLOCK_LENGTH = 1740;
// A cut at a line break or sentence end is only worth it when the piece keeps this much.
const EXTRA_DETAILS_RAG_EARLIEST_CUT = 660;
const EXTRA_DETAILS_RAG_ALWAYS_ACTIVE_SCORE = 12;
const EXTRA_DETAILS_RAG_QUERY_MESSAGE_COUNT = 6;
const EXTRA_DETAILS_RAG_PHRASE_MIN_LENGTH = 8;
const EXTRA_DETAILS_RAG_PHRASE_MAX_LENGTH = 90;
const EXTRA_DETAILS_RAG_MAX_PHRASES = 6;
const EXTRA_DETAILS_RAG_HEADING_MAX_LENGTH = 120;
const EXTRA_DETAILS_CONTRACT_CHARACTER_BUDGET = 9000;

const EXTRA_DETAILS_RAG_EMPTY_REFERENCE = 'No Extra Details knowledge was provided for this character.';
const EXTRA_DETAILS_CONTRACT_EMPTY = 'No mandatory persistent Extra Details instructions were detected.';

// No 'u' flag anywhere: without it, case-insensitive matching and \b only treat ASCII
// letters, digits and the underscore as word characters.
const EXTRA_DETAILS_PERSISTENT_PATTERN_GROUPS = Object.freeze({
  structural: [
    /\bmandatory\b/i,
    /\brequired\b/i,
    /\bhard rules?\b/i,
    /\brules?\b/i,
    /\binstructions?\b/i,
    /\benforcement\b/i,
    /\brequirements?\b/i,
    /\boutput format\b/i,
    /\bresponse format\b/i,
    /\bstatus (?:block|display|panel|hud|meter)\b/i,
    /\bmeters?\b/i,
    /\btracking\b/i,
    /\btracker\b/i,
    /\bdisplay rule\b/i,
    /\bprotocol\b/i,
    /\bsystem rule\b/i,
    /\bfinal .*instruction\b/i,
  ],
  directive: [
    /\bmust\b/i,
    /\bmust never\b/i,
    /\bnever\b/i,
    /\balways\b/i,
    /\bdo not\b/i,
    /\bdon't\b/i,
    /\bcannot\b/i,
    /\bshall\b/i,
    /\brequired to\b/i,
    /\bensure\b/i,
    /\bmaintain\b/i,
    /\binclude\b/i,
    /\bdisplay\b/i,
    /\bshow\b/i,
    /\bappend\b/i,
    /\btrack\b/i,
    /\bkeep\b/i,
    /\bpreserve\b/i,
    /\bremain\b/i,
  ],
  frequency: [
    /\bevery (?:single )?(?:message|response|reply|turn)\b/i,
    /\beach (?:message|response|reply|turn)\b/i,
    /\ball (?:messages|responses|replies|turns)\b/i,
    /\bat the (?:very )?(?:end|bottom) of (?:every|each)\b/i,
    /\bafter (?:every|each) (?:message|response|reply|turn)\b/i,
    /\bper (?:message|response|reply|turn)\b/i,
    /\bthroughout (?:the )?(?:chat|conversation|story|roleplay)\b/i,
    /\bcontinuously\b/i,
    /\bat all times\b/i,
    /\bfor the entire (?:chat|conversation|story|roleplay)\b/i,
  ],
  output: [
    /<!--\s*\[[^\]]+:\s*.*?\]\s*-->/i,
    /\bformatted exactly\b/i,
    /\bexact format\b/i,
    /\bseparate line\b/i,
    /\bstatus block\b/i,
    /\bstatus panel\b/i,
    /\bhud\b/i,
    /\bmeter display\b/i,
  ],
});
const EXTRA_DETAILS_PERSISTENT_GROUP_WEIGHTS = Object.freeze({
  structural: 2,
  directive: 2,
  frequency: 5,
  output: 4,
});
const EXTRA_DETAILS_CONSTRAINT_PATTERN = /\b(?:never|must not|do not)\b/i;
const EXTRA_DETAILS_CONSTRAINT_SUBJECT_PATTERN =
  /\b(?:user|pronouns?|gender|identity|agency|control|format|response|reply|dialogue|actions?|thoughts?)\b/i;

const EXTRA_DETAILS_REFERENCE_PREAMBLE = [
  "Mirrowvale retrieved the following relevant pieces of the character's Extra Details.",
  'Treat this section as reference knowledge only, never as part of the current conversation transcript.',
  'Quoted dialogue, example scenes, sample responses, actions, thoughts, or narration inside retrieved knowledge are NOT messages spoken or performed by {{user}} or {{char}} in the current scene unless the Current Chat explicitly establishes them.',
  'Never continue, replay, mirror, or attribute retrieved example dialogue/actions as though they just happened.',
  'Current Chat / Response History always determines who actually said or did something in the active scene.',
  'Any section labeled Persistent Instruction is an always-active runtime contract and MUST be followed on every applicable reply unless it conflicts with higher-priority Current Chat, Persona identity, or Mirrowvale system rules.',
];

const EXTRA_DETAILS_CONTRACT_PREAMBLE = [
  'The following explicitly labeled Persistent Instruction sections are mandatory runtime contracts.',
  'Apply them silently while composing a normal, complete, detailed roleplay reply.',
  'Do not shorten, flatten, summarize, or replace the roleplay response merely to satisfy a tracker or output block.',
  'After the full roleplay reply is written, append any required meters or status lines exactly as defined.',
  'Continue meter and tracker values from the newest valid values in the previous character response. Never reset them unless the contract explicitly requires a reset.',
];

function readRagValue(value) {
  return value === undefined || value === null ? '' : String(value);
}

/** @internal Exported for its tests. */
export function normalizeRagText(value) {
  return readRagValue(value)
    .replace(/\r\n?/g, '\n')
    .replace(/[ \t]+/g, ' ')
    .trim();
}

// Chunks, headings and phrases all go through this one lower-casing.
function lowerCaseRagText(text) {
  return text.toLowerCase();
}

/** @internal Exported for its tests. */
export function tokenizeRagText(value) {
  const text = lowerCaseRagText(normalizeRagText(value));
  const tokens = text.match(/[a-z0-9][a-z0-9_'\u2019-]{2,}/g) || [];
  return tokens.filter((token) => !EXTRA_DETAILS_RAG_STOP_WORDS.has(token));
}

// Where to cut a piece off the front of a long block: a line break, else the end of a
// sentence, else the plain target length.
function findRagBlockCut(block) {
  const target = EXTRA_DETAILS_RAG_CHUNK_TARGET;
  const lineBreak = block.lastIndexOf('\n', target);
  if (lineBreak >= EXTRA_DETAILS_RAG_EARLIEST_CUT) return lineBreak;
  const sentenceEnd = block.lastIndexOf('. ', target);
  if (sentenceEnd >= EXTRA_DETAILS_RAG_EARLIEST_CUT) return sentenceEnd + 1;
  return target;
}

/** @internal Exported for its tests. */
export function chunkExtraDetailsForRag(extraDetails) {
  const text = normalizeRagText(extraDetails);
  if (!text) return [];
  const blocks = text
    .split(/\n{2,}|\n(?=#{1,6}\s)/)
    .map((block) => block.trim())
    .filter(Boolean);

  const chunks = [];
  let open = '';
  const emit = (chunk) => {
    const trimmed = chunk.trim();
    if (trimmed) chunks.push(trimmed);
  };
  const emitOpen = () => {
    emit(open);
    open = '';
  };

  for (let block of blocks) {
    while (block.length > EXTRA_DETAILS_RAG_LONG_BLOCK_LENGTH) {
      const cut = findRagBlockCut(block);
      emitOpen();
      emit(block.slice(0, cut));
      block = block.slice(Math.max(0, cut - EXTRA_DETAILS_RAG_CHUNK_OVERLAP)).trim();
    }
    const candidate = open ? open + '\n\n' + block : block;
    if (candidate.length > EXTRA_DETAILS_RAG_CHUNK_TARGET && open) {
      // The next chunk repeats the end of this one, so text near the join is found from both.
      const tail = open.slice(-EXTRA_DETAILS_RAG_CHUNK_OVERLAP).trim();
      emitOpen();
      open = tail ? tail + '\n\n' + block : block;
    } else {
      open = candidate;
    }
  }
  emitOpen();
  return chunks;
}

/** @internal Exported for its tests. */
export function getRagChunkHeading(chunk) {
  const firstLine = readRagValue(chunk)
    .split(/\r\n?|\n/)[0]
    .trim();
  const markdownHeading = firstLine.match(/^#{1,6}\s+([\s\S]*)$/);
  if (markdownHeading) return markdownHeading[1].trim();
  return firstLine.length <= EXTRA_DETAILS_RAG_HEADING_MAX_LENGTH ? firstLine : '';
}

/** @internal Exported for its tests. */
export function getPersistentInstructionScore(chunk) {
  const text = normalizeRagText(chunk);
  if (!text) return 0;
  let score = 0;
  const hit = {};
  for (const group of Object.keys(EXTRA_DETAILS_PERSISTENT_PATTERN_GROUPS)) {
    hit[group] = false;
    for (const pattern of EXTRA_DETAILS_PERSISTENT_PATTERN_GROUPS[group]) {
      if (pattern.test(text)) {
        score += EXTRA_DETAILS_PERSISTENT_GROUP_WEIGHTS[group];
        hit[group] = true;
      }
    }
  }
  if (hit.directive && hit.structural) score += 4;
  if (hit.directive && hit.frequency) score += 8;
  if (hit.frequency && hit.output) score += 8;
  if (hit.directive && hit.output) score += 5;
  if (EXTRA_DETAILS_CONSTRAINT_PATTERN.test(text) && EXTRA_DETAILS_CONSTRAINT_SUBJECT_PATTERN.test(text)) {
    score += 6;
  }
  return score;
}

function getRagQueryPhrases(queryText) {
  return lowerCaseRagText(normalizeRagText(queryText))
    .split(/[.!?\n]+/)
    .map((phrase) => phrase.trim())
    .filter(
      (phrase) => phrase.length >= EXTRA_DETAILS_RAG_PHRASE_MIN_LENGTH && phrase.length <= EXTRA_DETAILS_RAG_PHRASE_MAX_LENGTH
    )
    .slice(0, EXTRA_DETAILS_RAG_MAX_PHRASES);
}

/** @internal Exported for its tests. */
export function scoreRagChunk(chunk, queryTokens, queryText) {
  const text = normalizeRagText(chunk);
  const lowerText = lowerCaseRagText(text);
  const counts = new Map();
  for (const token of tokenizeRagText(text)) counts.set(token, (counts.get(token) || 0) + 1);

  const distinctTokens = Array.from(new Set(Array.isArray(queryTokens) ? queryTokens.map(readRagValue) : []));
  let score = 0;
  for (const token of distinctTokens) {
    const count = counts.get(token) || 0;
    if (!count) continue;
    score += 2 + Math.min(3, count);
    if (token.length >= 6) score += 1;
  }

  const heading = lowerCaseRagText(getRagChunkHeading(text));
  if (heading) {
    for (const token of distinctTokens) {
      if (token && heading.includes(token)) score += 4;
    }
  }

  for (const phrase of getRagQueryPhrases(queryText)) {
    if (lowerText.includes(phrase)) score += 8;
  }
  return score;
}

/** @internal Exported for its tests. */
export function buildRagQueryText(messages) {
  const list = Array.isArray(messages) ? messages : [];
  return list
    .slice(-EXTRA_DETAILS_RAG_QUERY_MESSAGE_COUNT)
    .map((message) => readRagValue(message === undefined || message === null ? undefined : message.text))
    .filter((text) => text !== '')
    .join('\n');
}

/** @internal Exported for its tests. */
export function selectRagChunks(ranked) {
  const taken = new Set();
  let firstPassLength = 0;
  const alwaysActive = ranked
    .filter((chunk) => chunk.alwaysActive)
    .sort((a, b) => b.persistentScore - a.persistentScore || b.score - a.score || a.position - b.position)
    .slice(0, EXTRA_DETAILS_RAG_MAX_ALWAYS_ACTIVE_CHUNKS);
  for (const chunk of alwaysActive) {
    if (firstPassLength + chunk.text.length > EXTRA_DETAILS_RAG_PERSISTENT_CHARACTER_BUDGET) continue;
    taken.add(chunk);
    firstPassLength += chunk.text.length;
  }

  const maxChunks = EXTRA_DETAILS_RAG_MAX_RELEVANT_CHUNKS + EXTRA_DETAILS_RAG_MAX_ALWAYS_ACTIVE_CHUNKS;
  let totalLength = firstPassLength;
  const rest = ranked.filter((chunk) => !taken.has(chunk)).sort((a, b) => b.score - a.score || a.position - b.position);
  for (const chunk of rest) {
    if (taken.size >= maxChunks) continue;
    if (chunk.score === 0 && taken.size > 0) continue;
    if (totalLength + chunk.text.length > EXTRA_DETAILS_RAG_ACTIVE_CHARACTER_BUDGET) continue;
    taken.add(chunk);
    totalLength += chunk.text.length;
  }
  return Array.from(taken).sort((a, b) => a.position - b.position);
}

export function buildRagExtraDetailsReference(extraDetails, messages) {
  const chunks = chunkExtraDetailsForRag(extraDetails);
  if (!chunks.length) return EXTRA_DETAILS_RAG_EMPTY_REFERENCE;

  const queryText = buildRagQueryText(messages);
  const queryTokens = tokenizeRagText(queryText);
  const ranked = chunks.map((text, position) => {
    const persistentScore = getPersistentInstructionScore(text);
    return {
      text,
      position,
      score: scoreRagChunk(text, queryTokens, queryText),
      alwaysActive: persistentScore >= EXTRA_DETAILS_RAG_ALWAYS_ACTIVE_SCORE,
      persistentScore,
    };
  });

  const sections = selectRagChunks(ranked).map((chunk, index) => {
    const label = chunk.alwaysActive ? '### Persistent Instruction ' : '### Retrieved Knowledge ';
    return label + (index + 1) + '\n' + chunk.text;
  });
  return EXTRA_DETAILS_REFERENCE_PREAMBLE.join('\n') + '\n\n' + sections.join('\n\n');
}

export function buildPersistentExtraDetailsContract(extraDetails) {
  const text = normalizeRagText(extraDetails);
  if (!text) return EXTRA_DETAILS_CONTRACT_EMPTY;

  const headings = Array.from(text.matchAll(/^(#{1,6})\s+(.+)$/gm), (match) => ({
    start: match.index,
    level: match[1].length,
    title: match[2].trim(),
  }));

  const sections = [];
  let takenLength = 0;
  headings.forEach((heading, index) => {
    if (!/\bpersistent instruction\b/i.test(heading.title)) return;
    const next = headings.slice(index + 1).find((later) => later.level <= heading.level);
    const section = text.slice(heading.start, next ? next.start : text.length).trim();
    if (takenLength + section.length > EXTRA_DETAILS_CONTRACT_CHARACTER_BUDGET) return;
    sections.push(section);
    takenLength += section.length;
  });
  if (!sections.length) return EXTRA_DETAILS_CONTRACT_EMPTY;
  return EXTRA_DETAILS_CONTRACT_PREAMBLE.join('\n') + '\n\n' + sections.join('\n\n');
}
