// Extra Details retrieval: chunking, tokens, the persistent and relevance scores, the
// two-pass chunk selection, the retrieved reference and the persistent contract.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as extraDetails from '../../ui/desktop/scripts/chat/extra-details.js';
import { golden } from './support/golden.js';

// Each row: [name, arguments, expected result].
function runTable(functionName, rows, { deep = false } = {}) {
  for (const [name, args, expected] of rows) {
    test(`${functionName}: ${name}`, () => {
      const result = extraDetails[functionName](...args);
      if (deep) assert.deepEqual(result, expected);
      else assert.equal(result, expected);
    });
  }
}

// Text without blanks, periods or line breaks, so that only the plain length cut applies.
function letters(length) {
  return 'abcdefghijklmnopqrstuvwxyz'.repeat(Math.ceil(length / 26)).slice(0, length);
}

const NO_REFERENCE = 'No Extra Details knowledge was provided for this character.';
const NO_CONTRACT = 'No mandatory persistent Extra Details instructions were detected.';
// The fixed preambles of the two prompt sections, around the pieces each one carries.
const reference = (knowledge) => golden('extra-details-reference', { knowledge });
const contract = (instructions) => golden('extra-details-contract', { instructions });

const AFFECTION_METER = '## Persistent Instruction: Affection Meter\n'
  + 'At the end of every reply, display the affection meter on a separate line.';

test('the stop-word set holds 97 words', () => {
  assert.equal(extraDetails.EXTRA_DETAILS_RAG_STOP_WORDS.size, 97);
});

runTable('normalizeRagText', [
  ['CR LF and lone CR become LF', ['a\r\nb\rc'], 'a\nb\nc'],
  ['runs of spaces and tabs become one space', ['a  \t b\t\tc'], 'a b c'],
  ['leading and trailing whitespace goes', ['\n\t  text  \n\n'], 'text'],
  ['a line holding a single blank stays', ['a\n \nb'], 'a\n \nb'],
  ['a missing value', [undefined], ''],
  ['null', [null], ''],
  ['a number is converted', [0], '0'],
]);

runTable('tokenizeRagText', [
  ['an apostrophe stays inside the token', ["Dragon's hoard"], ["dragon's", 'hoard']],
  ['a right single quotation mark stays inside the token', ['Mira\u2019s lamp'], ['mira\u2019s', 'lamp']],
  ['tokens of fewer than three characters are dropped', ['ok A1 go'], []],
  ['stop words are dropped', ['The character castle'], ['castle']],
  ['repeats are kept in text order', ['Castle, castle! CASTLE?'], ['castle', 'castle', 'castle']],
  ['hyphens and underscores join', ['re-enter the high_tower'], ['re-enter', 'high_tower']],
  ['a token may end with a hyphen or apostrophe', ["well- knights'"], ['well-', "knights'"]],
  ['an underscore cannot start a token', ['_abc'], ['abc']],
  ['a non-ASCII letter ends a token', ['caf\u00e9 na\u00efve'], ['caf']],
  ['digits count', ['Year 2024'], ['year', '2024']],
  ['a missing value', [undefined], []],
], { deep: true });

const PARAGRAPH = 'word '.repeat(100).trim(); // 499 characters, a blank at 319
const PARAGRAPH_TAIL = 'word '.repeat(36).trim(); // its last 180 characters, trimmed
const LONG_2000 = letters(2000);
const LONG_3000 = letters(3000);
const CUT_AT_LINE = letters(900) + '\n' + letters(1000);
const CUT_AT_SENTENCE = letters(500) + '\n' + letters(399) + '. ' + letters(1000);
const EARLY_LINE_ONLY = letters(500) + '\n' + letters(1300);
const SENTENCE_AT_TARGET = letters(1200) + '. ' + letters(600);
const LINE_AT_EARLIEST = letters(660) + '\n' + letters(1100);

runTable('chunkExtraDetailsForRag', [
  ['empty text', [''], []],
  ['whitespace only', [' \n\t\n '], []],
  ['a missing value', [undefined], []],
  ['short blocks join with one blank line', ['Amber\n\n\n\nCoffee'], ['Amber\n\nCoffee']],
  ['a line holding a single blank does not separate blocks', ['a\n \nb'], ['a\n \nb']],
  ['line endings and blanks are normalised', ['a  \t b\r\n\r\nc'], ['a b\n\nc']],
  ['a heading line below a text line starts a new block', ['Intro line\n## Rules\nBody'],
    ['Intro line\n\n## Rules\nBody']],
  ['a lone "#" followed by a line break starts a new block', ['Intro\n#\nBody'], ['Intro\n\n#\nBody']],
  ['seven "#" do not make a heading', ['Intro line\n####### Not a heading'], ['Intro line\n####### Not a heading']],
  ['2000 characters without breaks', [LONG_2000], [LONG_2000.slice(0, 1200), LONG_2000.slice(1020)]],
  ['a block of exactly 1740 characters stays whole', [letters(1740)], [letters(1740)]],
  ['a block of 1741 characters gives 1200 and 721', [letters(1741)],
    [letters(1741).slice(0, 1200), letters(1741).slice(1020)]],
  ['a block cut twice', [LONG_3000],
    [LONG_3000.slice(0, 1200), LONG_3000.slice(1020, 2220), LONG_3000.slice(2040)]],
  ['the cut falls on the last line break', [CUT_AT_LINE], [letters(900), CUT_AT_LINE.slice(720)]],
  ['a line break at 660 is still a cut', [LINE_AT_EARLIEST], [letters(660), LINE_AT_EARLIEST.slice(480)]],
  ['an early line break gives way to a sentence end, the piece keeps the period', [CUT_AT_SENTENCE],
    [CUT_AT_SENTENCE.slice(0, 901), CUT_AT_SENTENCE.slice(721)]],
  ['an early line break and no sentence end: the cut is 1200', [EARLY_LINE_ONLY],
    [EARLY_LINE_ONLY.slice(0, 1200), EARLY_LINE_ONLY.slice(1020)]],
  ['a sentence end at 1200 gives a piece of 1201', [SENTENCE_AT_TARGET],
    [SENTENCE_AT_TARGET.slice(0, 1201), SENTENCE_AT_TARGET.slice(1021)]],
  ['the open chunk is emitted before the first piece', ['Intro.\n\n' + LONG_2000],
    ['Intro.', LONG_2000.slice(0, 1200), LONG_2000.slice(1020)]],
  ['ten paragraphs of 499 characters overlap by the trimmed tail',
    [Array(10).fill(PARAGRAPH).join('\n\n')],
    [PARAGRAPH + '\n\n' + PARAGRAPH,
      ...Array(4).fill(PARAGRAPH_TAIL + '\n\n' + PARAGRAPH + '\n\n' + PARAGRAPH)]],
], { deep: true });

test('chunkExtraDetailsForRag: ten paragraphs give the expected chunk lengths', () => {
  const lengths = extraDetails.chunkExtraDetailsForRag(Array(10).fill(PARAGRAPH).join('\n\n')).map((c) => c.length);
  assert.deepEqual(lengths, [1000, 1181, 1181, 1181, 1181]);
});

const LONG_LINE = 'x'.repeat(121);
runTable('getRagChunkHeading', [
  ['a Markdown heading loses its markers', ['## Castle Rules\nBody'], 'Castle Rules'],
  ['a heading of six "#"', ['###### Deep  \nBody'], 'Deep'],
  ['seven "#" are a plain first line', ['####### Seven\nBody'], '####### Seven'],
  ['a short plain first line', ['  Castle Rules  \nBody'], 'Castle Rules'],
  ['a plain first line of 120 characters', ['y'.repeat(120) + '\nBody'], 'y'.repeat(120)],
  ['a plain first line of 121 characters has no heading', [LONG_LINE + '\nBody'], ''],
  ['a long Markdown heading stays a heading', ['# ' + LONG_LINE], LONG_LINE],
  ['a chunk starting with an overlap tail takes the tail\'s first line',
    ['end of the harbor notes\n\n## Forest\nBody'], 'end of the harbor notes'],
  ['empty text', [''], ''],
]);

runTable('getPersistentInstructionScore', [
  ['an isolated word', ['Amber always liked coffee.'], 2],
  ['the affection meter instruction', [AFFECTION_METER], 45],
  ['a pattern counts once however often it occurs', ['Always, always, always.'], 2],
  ['overlapping directive patterns each count', ['She must never lie.'], 6],
  ['the constraint bonus', ['Never speak for the user.'], 8],
  ['a hidden status comment', ['<!-- [Mood: calm] -->'], 4],
  ['every group and every bonus',
    ["Hard rules: You must never control the user's actions. "
      + 'Keep the status block on a separate line after every reply.'], 63],
  ['a non-ASCII letter is not a word character', ['\u00c9ALWAYS\u00c9'], 2],
  ['letters around a word hide it', ['alwaysness'], 0],
  ['CR LF inside a phrase pattern', ['at\r\nall times'], 0],
  ['empty text', [''], 0],
  ['a missing value', [undefined], 0],
]);

// A chunk whose persistent score reaches 12 is always active: the reference labels it a
// Persistent Instruction rather than Retrieved Knowledge.
for (const [name, text, expected] of [
  ['a score of 2', 'Amber always liked coffee.', false],
  ['a score of 45', AFFECTION_METER, true],
  ['a score of exactly 12', 'Never speak for the user and do not show their thoughts.', true],
  ['a score of 10', 'Never speak for the user and do not narrate their thoughts.', false],
  ['empty text', '', false],
]) {
  test(`a chunk is always active from a persistent score of 12: ${name}`, () => {
    const labelled = extraDetails.buildRagExtraDetailsReference(text, []).includes('### Persistent Instruction 1');
    assert.equal(labelled, expected);
  });
}

const CASTLE_CHUNK = '## Castle Rules\nThe castle gate opens at dawn. Castle guards patrol the castle walls '
  + 'and sleep in the castle barracks.';
runTable('scoreRagChunk', [
  ['the castle example: count, length and heading', [CASTLE_CHUNK, ['castle'], 'castle'], 10],
  ['duplicate query tokens count once', [CASTLE_CHUNK, ['castle', 'castle'], 'castle castle'], 10],
  ['the count adds at most 3', ['Notes\ngate gate gate gate gate', ['gate'], 'gate'], 5],
  ['one occurrence of a long token', ['Notes\nlighthouse', ['lighthouse'], 'the lighthouse'], 4],
  ['dragon\'s is not the token dragon', ['Hoard\nThe dragon\'s gold.', ['dragon'], 'dragon'], 0],
  ['a heading holds the query token as part of a word', ['## Dragons\nThey sleep.', ['dragon'], 'dragon'], 4],
  ['a chunk without a heading scores tokens only', ['z'.repeat(121) + '\ndragon', ['dragon'], 'dragon'], 4],
  ['a query phrase found in the chunk',
    ['Notes\nNobody knows where is the silver key hidden.', ['silver', 'key'], 'Where is the silver key?'], 15],
  ['phrases shorter than 8 or longer than 90 characters are ignored',
    ['Notes\nred door. ' + 'a'.repeat(91), [], 'Red do!\n' + 'A'.repeat(91)], 0],
  ['only the first six phrases count',
    ['Notes\nalpha one two. bravo one two. charlie one. delta one two. echo one two. foxtrot one. golf one two.',
      [], 'Alpha one two. Bravo one two! Charlie one? Delta one two\nEcho one two. Foxtrot one. Golf one two.'], 48],
  ['no query', ['Notes\nAnything', [], ''], 0],
  ['missing arguments', [undefined, undefined, undefined], 0],
]);

runTable('buildRagQueryText', [
  ['the last six messages in order',
    [['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8'].map((text) => ({ role: 'user', text }))],
    'm3\nm4\nm5\nm6\nm7\nm8'],
  ['roles play no part', [[{ role: 'user', text: 'hi' }, { role: 'assistant', text: 'hello' }]], 'hi\nhello'],
  ['an empty text is dropped but still takes a place among the six',
    [['m1', 'm2', '', 'm4', 'm5', 'm6', 'm7'].map((text) => ({ text }))], 'm2\nm4\nm5\nm6\nm7'],
  ['a whitespace-only text is kept', [[{ text: 'a' }, { text: ' ' }, { text: 'b' }]], 'a\n \nb'],
  ['a missing text or message is dropped', [[{ role: 'user' }, null, { text: 'b' }]], 'b'],
  ['other values are converted', [[{ text: 42 }, { text: 0 }]], '42\n0'],
  ['no messages', [[]], ''],
  ['not a list', [undefined], ''],
]);

// Ranked chunks for the selection: [length, relevance score, persistent score or 0].
function ranked(specs) {
  return specs.map(([length, score, persistentScore], position) => ({
    text: 'x'.repeat(length),
    position,
    score,
    alwaysActive: persistentScore >= 12,
    persistentScore,
  }));
}
function selectPositions(specs) {
  return extraDetails.selectRagChunks(ranked(specs)).map((chunk) => chunk.position);
}
const selectionRows = [
  ['five always-active chunks of 1000: the first pass takes four',
    [[1000, 0, 20], [1000, 0, 20], [1000, 0, 20], [1000, 0, 20], [1000, 0, 20]], [0, 1, 2, 3]],
  ['the fifth always-active chunk, ranked last, is taken in the second pass when relevant',
    [[1000, 0, 20], [1000, 0, 20], [1000, 0, 20], [1000, 0, 20], [1000, 3, 15]], [0, 1, 2, 3, 4]],
  ['the first pass orders by persistent score before relevance; the chunk left out no longer fits',
    [[1700, 9, 13], [1100, 0, 20], [1100, 0, 20], [1100, 0, 20], [1100, 0, 20]], [1, 2, 3, 4]],
  ['equal persistent scores order by relevance, then position',
    [[1000, 0, 20], [1000, 0, 20], [1000, 0, 20], [1000, 0, 20], [1000, 7, 20]], [0, 1, 2, 4]],
  ['1900, 1800 and 900: the third does not fit the first pass and has no relevance',
    [[1900, 0, 40], [1800, 0, 30], [900, 0, 20]], [0, 1]],
  ['1900, 1800 and 900: the third is taken in the second pass when relevant',
    [[1900, 0, 40], [1800, 0, 30], [900, 5, 20]], [0, 1, 2]],
  ['the first pass goes on after a chunk that does not fit',
    [[1900, 0, 40], [1800, 0, 30], [900, 0, 20], [600, 0, 15]], [0, 1, 3]],
  ['nothing relevant: only the first chunk', [[500, 0, 0], [500, 0, 0], [500, 0, 0]], [0]],
  ['the best-ranked chunk is taken, zero scores are not', [[500, 0, 0], [500, 2, 0], [500, 0, 0]], [1]],
  ['relevance ties go by position', [[500, 3, 0], [500, 4, 0], [500, 3, 0]], [0, 1, 2]],
  ['at most nine chunks', Array.from({ length: 12 }, (_, i) => [100, i + 1, 0]), [3, 4, 5, 6, 7, 8, 9, 10, 11]],
  ['the 6000 budget passes over a chunk and takes a later one that fits',
    [[1900, 5, 0], [1900, 4, 0], [1900, 3, 0], [1900, 2, 0], [300, 1, 0]], [0, 1, 2, 4]],
];
for (const [name, specs, expected] of selectionRows) {
  test(`selectRagChunks: ${name}`, () => {
    assert.deepEqual(selectPositions(specs), expected);
  });
}

// Sections that each become a chunk of their own; their shared ending is what the next
// chunk repeats as its overlap tail.
const FILLER = 'Soft rain falls on the quiet roads and the lamps burn low. '.repeat(12).trim();
const FILLER_TAIL = FILLER.slice(-180).trim();
const HARBOR = '## Harbor\nThe harbor master counts the ships that dock at dawn.\n' + FILLER;
const FOREST = '## Forest\nForest spirits guard the old oaks and punish anyone who cuts them.\n' + FILLER;
const MOUNTAIN = '## Mountain\nThe mountain pass closes with the first snow.\n' + FILLER;
const REGIONS = [HARBOR, FOREST, MOUNTAIN].join('\n\n');
const WORDS_2000 = 'lantern '.repeat(250);

runTable('buildRagExtraDetailsReference', [
  ['empty Extra Details', ['', [{ text: 'hello' }]], NO_REFERENCE],
  ['whitespace-only Extra Details', [' \n\t ', []], NO_REFERENCE],
  ['missing Extra Details and messages', [undefined, undefined], NO_REFERENCE],
  ['one plain chunk', ['Amber runs the bakery.', []],
    reference('### Retrieved Knowledge 1\nAmber runs the bakery.')],
  ['one always-active chunk', [AFFECTION_METER, []],
    reference('### Persistent Instruction 1\n' + AFFECTION_METER)],
  ['no messages and no always-active chunk: the first chunk only', [WORDS_2000, []],
    reference('### Retrieved Knowledge 1\n' + 'lantern '.repeat(150).trim())],
  ['the chunk matching the conversation', [REGIONS, [{ role: 'user', text: 'Tell me about the forest spirits.' }]],
    reference('### Retrieved Knowledge 1\n' + FILLER_TAIL + '\n\n' + FOREST)],
  ['relevant chunks return to text order', [REGIONS, [{ text: 'The mountain pass.' }, { text: 'Harbor master?' }]],
    reference('### Retrieved Knowledge 1\n' + HARBOR
      + '\n\n### Retrieved Knowledge 2\n' + FILLER_TAIL + '\n\n' + MOUNTAIN)],
]);

function meterSection(name) {
  return `## Persistent Instruction: ${name} Meter\n`
    + `At the end of every reply, display the ${name} meter on a separate line.\n` + FILLER;
}
const FIVE_INSTRUCTIONS = [
  meterSection('Amber'), meterSection('Cobalt'), meterSection('Ivory'), meterSection('Jade'),
  '## Persistent Instruction: Lantern Rule\nNever speak for the user and do not show their thoughts.\n' + FILLER,
].join('\n\n');
function labels(reference) {
  return reference.split('\n').filter((line) => line.startsWith('### '));
}
const labelRows = [
  ['four always-active chunks fill the first pass; the fifth has no relevance', [FIVE_INSTRUCTIONS, []],
    ['### Persistent Instruction 1', '### Persistent Instruction 2', '### Persistent Instruction 3',
      '### Persistent Instruction 4']],
  ['the fifth always-active chunk taken in the second pass keeps its label',
    [FIVE_INSTRUCTIONS, [{ text: 'The lantern flickers.' }]],
    ['### Persistent Instruction 1', '### Persistent Instruction 2', '### Persistent Instruction 3',
      '### Persistent Instruction 4', '### Persistent Instruction 5']],
  ['both labels share one count', [HARBOR + '\n\n' + meterSection('Amber'), [{ text: 'The harbor master.' }]],
    ['### Retrieved Knowledge 1', '### Persistent Instruction 2']],
];
for (const [name, args, expected] of labelRows) {
  test(`buildRagExtraDetailsReference: ${name}`, () => {
    assert.deepEqual(labels(extraDetails.buildRagExtraDetailsReference(...args)), expected);
  });
}

const TRACKERS = '## Persistent Instruction: Trackers\nTrack trust and mood.\n'
  + '### Persistent Instruction: Mood Meter\nShow the mood meter last.\n### Notes\nMood starts calm.';
const LONG_SECTION = '## Persistent Instruction: Codex\n' + letters(9000);
const HALF_SECTION = '## Persistent Instruction: Half\n' + letters(5000);
runTable('buildPersistentExtraDetailsContract', [
  ['empty Extra Details', [''], NO_CONTRACT],
  ['whitespace only', ['  \r\n '], NO_CONTRACT],
  ['a missing value', [undefined], NO_CONTRACT],
  ['no labelled heading', ['## Rules\nAlways display the meter at the end of every reply.'], NO_CONTRACT],
  ['the plural does not qualify', ['## Persistent Instructions\nKeep the meter.'], NO_CONTRACT],
  ['seven "#" are not a heading', ['####### Persistent Instruction\nKeep the meter.'], NO_CONTRACT],
  ['a section runs to the next heading of equal level',
    ['Intro text.\n\n' + AFFECTION_METER + '\n\n## Lore\nOld stories.'], contract(AFFECTION_METER)],
  ['a section runs to the end of the text, case does not matter',
    ['# Lore\nOld stories.\n### PERSISTENT INSTRUCTION\nKeep the meter.\r\n\r\n'],
    contract('### PERSISTENT INSTRUCTION\nKeep the meter.')],
  ['a section ends at a heading of lower level',
    ['### Persistent Instruction: Mood\nShow mood.\n## Lore\nOld stories.'],
    contract('### Persistent Instruction: Mood\nShow mood.')],
  ['a nested labelled heading is taken inside its parent and again on its own',
    [TRACKERS + '\n\n## Lore\nOld stories.'],
    contract(TRACKERS
      + '\n\n### Persistent Instruction: Mood Meter\nShow the mood meter last.')],
  ['the whitespace after the markers may run over a line break', ['Intro\n#\nPersistent Instruction\nBody'],
    contract('#\nPersistent Instruction\nBody')],
  ['a section over 9000 characters is passed over, a later one still taken',
    [LONG_SECTION + '\n\n' + AFFECTION_METER], contract(AFFECTION_METER)],
  ['sections are taken while the total stays within 9000',
    [HALF_SECTION + '\n\n' + HALF_SECTION + '\n\n' + AFFECTION_METER],
    contract(HALF_SECTION + '\n\n' + AFFECTION_METER)],
]);
