// Persona consistency checks of generated character replies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as diagnostics from '../../ui/desktop/scripts/chat/persona-diagnostics.js';
import { setPersonas } from '../../ui/desktop/scripts/library/library-state.js';

// Each table row: [name, arguments, expected result]. `setup` puts in place the library
// state the function reads, before each row.
function runTable(functionName, rows, setup = () => {}) {
  for (const [name, args, expected] of rows) {
    test(functionName + ': ' + name, () => {
      setup();
      assert.deepEqual(diagnostics[functionName](...args), expected);
    });
  }
}

const ANATOMY = 'This reply appears to assign masculine anatomy to {{user}}, but the active Persona, Pinned Memories, and user-authored messages do not explicitly establish masculine anatomy.';
const MASCULINE = 'This reply appears to use a masculine third-person pronoun for the active Persona, whose saved pronouns include she/her.';
const FEMININE = 'This reply appears to use a feminine third-person pronoun for the active Persona, whose saved pronouns include he/him.';
const anatomyWarning = (excerpt) => ({ key: 'unestablished-masculine-anatomy', message: ANATOMY, excerpt });
const masculineWarning = (excerpt) => ({ key: 'persona-pronoun-conflict', message: MASCULINE, excerpt });
const feminineWarning = (excerpt) => ({ key: 'persona-pronoun-conflict', message: FEMININE, excerpt });

const MIA = { id: 'persona-mia', name: 'Mia', pronouns: 'She/Her' };
const LEO = { id: 'persona-leo', name: 'Leo', pronouns: 'he/him' };
const ARIA = { id: 'persona-aria', name: 'Aria', pronouns: '' };
const EMPTY_CHAT = { messages: [], pinnedMemories: '' };
const chatWithUserText = (text) => ({
  messages: [{ role: 'character', text: 'Hello.' }, { role: 'user', text }, { role: 'character', text: 'Hm.' }],
  pinnedMemories: '',
});

runTable('escapeRegularExpression', [
  ['every pattern character gets a backslash', ['.*+?^${}()|[]\\'],
    '\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\'],
  ['letters, blanks, hyphens, slashes and apostrophes stay', ["Mary-Jo O'Neil a/b"], "Mary-Jo O'Neil a/b"],
  ['a name with a period', ['Jo.n'], 'Jo\\.n'],
  ['a number', [42], '42'],
  ['a missing value', [undefined], ''],
  ['null', [null], ''],
]);

runTable('getFirstRegexMatch', [
  ['the leftmost of several matches', ['a cat, a cat', '\\bcat\\b'], { text: 'cat', start: 2, length: 3 }],
  ['ASCII letters fold both ways and the match keeps the text as written',
    ['Hello MIA', '\\bmia\\b'], { text: 'MIA', start: 6, length: 3 }],
  ['capitals in the pattern fold too', ['say mia', 'MIA'], { text: 'mia', start: 4, length: 3 }],
  ['escapes keep their meaning when letters are folded', ['a  B', 'A\\S*\\s+B'], { text: 'a  B', start: 0, length: 4 }],
  ['letters outside ASCII do not fold', ['ZOË waves', 'zoë'], null],
  ['letters outside ASCII are not word characters', ['café', '\\bcaf\\b'], { text: 'caf', start: 0, length: 3 }],
  ['a pattern given as a regular expression', ['Tall Mia', /mia/], { text: 'Mia', start: 5, length: 3 }],
  ['no match', ['nothing here', '\\bcat\\b'], null],
  ['a pattern that does not compile', ['text', '(unclosed'], null],
  ['missing text', [undefined, 'a'], null],
]);

const LONG_TEXT = 'b'.repeat(100) + 'MATCH' + 'c'.repeat(295);
runTable('getDiagnosticExcerpt', [
  ['a match in the middle of a 400-character text', [LONG_TEXT, 100, 5],
    '...' + 'b'.repeat(58) + 'MATCH' + 'c'.repeat(82) + '...'],
  ['a short text is whole, without dots', ['Mia smiles as he waves.', 0, 16], 'Mia smiles as he waves.'],
  ['cut at the start only', ['x'.repeat(60) + 'end', 60, 3], '...' + 'x'.repeat(58) + 'end'],
  ['cut at the end only', ['go' + 'y'.repeat(90), 0, 2], 'go' + 'y'.repeat(82) + '...'],
  ['whitespace runs become one blank and the ends are trimmed', ['  one\n\n two\t three  ', 2, 3], 'one two three'],
  ['a start and length that are not numbers count as 0 and 1', ['z'.repeat(100), 'x', {}], 'z'.repeat(83) + '...'],
  ['missing text', [undefined, 0, 1], ''],
]);

test('addPersonaConsistencyWarning appends one warning per key', () => {
  const warnings = [];
  diagnostics.addPersonaConsistencyWarning(warnings, 'persona-pronoun-conflict', 'first', 'one');
  diagnostics.addPersonaConsistencyWarning(warnings, 'persona-pronoun-conflict', 'second', 'two');
  diagnostics.addPersonaConsistencyWarning(warnings, 'unestablished-masculine-anatomy', 'third', 'three');
  assert.deepEqual(warnings, [
    { key: 'persona-pronoun-conflict', message: 'first', excerpt: 'one' },
    { key: 'unestablished-masculine-anatomy', message: 'third', excerpt: 'three' },
  ]);
});

runTable('getPersonaAnatomyEvidence', [
  ...['penis', 'cock', 'dick', 'erection', 'shaft', 'testicles', 'scrotum', 'balls'].map((word) => [
    'the word "' + word + '" in a user message', [ARIA, chatWithUserText('About my ' + word + '.')], true]),
  ['in the physical description, in capitals', [{ ...ARIA, physicalDescription: 'Has a PENIS.' }, EMPTY_CHAT], true],
  ['in the personality and background', [{ ...ARIA, personalityBackground: 'trans man, has a dick' }, EMPTY_CHAT], true],
  ['in the extra details', [{ ...ARIA, extraDetails: 'shaft' }, EMPTY_CHAT], true],
  ['in the pinned memories', [ARIA, { messages: [], pinnedMemories: '{{user}} has balls.' }], true],
  ['in the oldest of many user messages', [ARIA, {
    messages: [{ role: 'user', text: 'my cock' }, ...Array(30).fill({ role: 'user', text: 'hi' })], pinnedMemories: '' }], true],
  ['"bulge" does not establish', [ARIA, chatWithUserText('a bulge')], false],
  ['only in a character message', [ARIA, { messages: [{ role: 'character', text: 'your cock' }], pinnedMemories: '' }], false],
  ['inside a longer word', [ARIA, chatWithUserText('so ballsy, a dickens novel')], false],
  ['name, gender and pronouns play no part', [{ ...ARIA, name: 'Cock', gender: 'male', pronouns: 'he/him' }, EMPTY_CHAT], false],
  ['a missing conversation', [ARIA, undefined], false],
  ['a missing persona with a user message', [null, chatWithUserText('my erection')], true],
]);

const FILLER = ' Then they walk on.'.repeat(8);
runTable('detectPersonaConsistencyWarnings', [
  ['no persona', ['Your cock twitches.', null, EMPTY_CHAT], []],
  ['an empty reply', ['  \n ', MIA, EMPTY_CHAT], []],
  ['a masculine pronoun after the name', ['Mia smiles as he waves.', MIA, EMPTY_CHAT],
    [masculineWarning('Mia smiles as he waves.')]],
  ['a sentence end between the name and the pronoun', ['Mia smiles. He waves.', MIA, EMPTY_CHAT], []],
  ['a line break between the name and the pronoun', ['Mia smiles\nas he waves', MIA, EMPTY_CHAT], []],
  ['a pronoun before the name, any case', ['HIS hand finds MIA', MIA, EMPTY_CHAT], [masculineWarning('HIS hand finds MIA')]],
  ['"her" is not a masculine pronoun', ['Mia brushes her hair.', MIA, EMPTY_CHAT], []],
  ['a feminine pronoun for a he/him persona', ['Leo nods while she watches.', LEO, EMPTY_CHAT],
    [feminineWarning('Leo nods while she watches.')]],
  ['blanks around the slash', ['Leo nods while she watches.', { ...LEO, pronouns: 'He / Him' }, EMPTY_CHAT],
    [feminineWarning('Leo nods while she watches.')]],
  ['both pronoun sets give one warning, the masculine one', ['Mia laughs as he hugs her.',
    { ...MIA, pronouns: 'she/her, he/him' }, EMPTY_CHAT], [masculineWarning('Mia laughs as he hugs her.')]],
  ['both pronoun sets with only a feminine finding', ['Mia laughs and she hugs them.',
    { ...MIA, pronouns: 'he/him or she/her' }, EMPTY_CHAT], [feminineWarning('Mia laughs and she hugs them.')]],
  ['they/them is not checked', ['Sam smiles as he waves.', { name: 'Sam', pronouns: 'they/them' }, EMPTY_CHAT], []],
  ['a one-letter name is not checked for pronouns', ['M smiles as he waves.', { name: 'M', pronouns: 'she/her' }, EMPTY_CHAT], []],
  ['a one-letter name is not used for anatomy', ["M's cock twitches.", { name: 'M' }, EMPTY_CHAT], []],
  ['a one-letter name still checks "your"', ['Your cock twitches.', { name: 'M' }, EMPTY_CHAT],
    [anatomyWarning('Your cock twitches.')]],
  ['letters outside ASCII do not fold in the name', ['ZOË smiles as he waves.', { name: 'Zoë', pronouns: 'she/her' }, EMPTY_CHAT], []],
  ['the name is matched literally', ['John says he will go.', { name: 'Jo.n', pronouns: 'she/her' }, EMPTY_CHAT], []],
  ['a name with a hyphen', ['Mary-Jo grins as he leaves.', { name: 'Mary-Jo', pronouns: 'she/her' }, EMPTY_CHAT],
    [masculineWarning('Mary-Jo grins as he leaves.')]],
  ['a direct claim with the name', ["Aria's cock twitches.", ARIA, EMPTY_CHAT], [anatomyWarning("Aria's cock twitches.")]],
  ['a direct claim 70 characters away', ['Your ' + 'x'.repeat(68) + ' shaft.', ARIA, EMPTY_CHAT],
    [anatomyWarning('Your ' + 'x'.repeat(68) + ' shaft.')]],
  ['no direct claim 71 characters away', ['Your ' + 'x'.repeat(69) + ' shaft.', ARIA, EMPTY_CHAT], []],
  ['near the clothing', ['The bulge pressing against your jeans grows.', ARIA, EMPTY_CHAT],
    [anatomyWarning('The bulge pressing against your jeans grows.')]],
  ['near the clothing with the name', ["A bulge in Aria's shorts.", ARIA, EMPTY_CHAT],
    [anatomyWarning("A bulge in Aria's shorts.")]],
  ['a possessive', ['She admires the erection belonging to you.', ARIA, EMPTY_CHAT],
    [anatomyWarning('She admires the erection belonging to you.')]],
  ['a possessive with the name', ['The balls of Aria ache.', ARIA, EMPTY_CHAT], [anatomyWarning('The balls of Aria ache.')]],
  ['the first pattern that matches decides, not the earliest match',
    ['The cock of you is hard.' + FILLER + ' Later your balls ache.', ARIA, EMPTY_CHAT],
    [anatomyWarning('...they walk on. Then they walk on. Then they walk on. Later your balls ache.')]],
  ['a match 100 characters into a 400-character reply',
    ['a'.repeat(99) + ' your cock ' + 'z'.repeat(290), ARIA, EMPTY_CHAT],
    [anatomyWarning('...' + 'a'.repeat(57) + ' your cock ' + 'z'.repeat(81) + '...')]],
  ['anatomy established by a user message', ['Your cock twitches.', ARIA, chatWithUserText('I have a cock.')], []],
  ['anatomy established by the pinned memories', ['Your cock twitches.', ARIA,
    { messages: [], pinnedMemories: 'testicles' }], []],
  ['established anatomy leaves the pronoun check on', ["Mia's shaft aches, he says.",
    { ...MIA, physicalDescription: 'shaft' }, EMPTY_CHAT], [masculineWarning("Mia's shaft aches, he says.")]],
  ['both findings, anatomy first', ["Mia's cock twitches as he moans.", MIA, undefined], [
    anatomyWarning("Mia's cock twitches as he moans."), masculineWarning("Mia's cock twitches as he moans.")]],
]);

// The persona of a conversation is looked up in the page's library.
runTable('createGeneratedCharacterMessage', [
  ['a finding with the selected persona', [0, { ...EMPTY_CHAT, personaId: 'persona-mia' }, 'Mia smiles as he waves.'],
    { role: 'character', text: 'Mia smiles as he waves.', personaConsistencyWarnings: [masculineWarning('Mia smiles as he waves.')] }],
  ['the reply is stored untrimmed', [3, { ...EMPTY_CHAT, personaId: 'persona-aria' }, '  Your cock twitches.\n'],
    { role: 'character', text: '  Your cock twitches.\n', personaConsistencyWarnings: [anatomyWarning('Your cock twitches.')] }],
  ['no finding leaves the field out', [0, { ...EMPTY_CHAT, personaId: 'persona-mia' }, 'Mia waves.'],
    { role: 'character', text: 'Mia waves.' }],
  ['no persona selected', [0, { ...EMPTY_CHAT, personaId: '' }, 'Your cock twitches.'],
    { role: 'character', text: 'Your cock twitches.' }],
  ['a persona that is gone from the library', [0, { ...EMPTY_CHAT, personaId: 'persona-gone' }, 'Your cock twitches.'],
    { role: 'character', text: 'Your cock twitches.' }],
  ['a missing conversation', [0, null, 'Your cock twitches.'], { role: 'character', text: 'Your cock twitches.' }],
  ['a missing reply', [0, { ...EMPTY_CHAT, personaId: 'persona-mia' }, undefined], { role: 'character', text: '' }],
], () => setPersonas(structuredClone([MIA, ARIA])));

runTable('buildPersonaConsistencyWarningMarkup', [
  ['warnings are never shown', [[anatomyWarning('Your cock.')]], ''],
  ['no warnings', [[]], ''],
  ['a missing list', [undefined], ''],
]);
