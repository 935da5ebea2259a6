// The Immediate Continuity Check of the newest user turn, lorebook keyword matching, and
// the choice of lorebook entries placed in a prompt.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildActiveLorebookReference,
  buildImmediateContinuityUserMessage,
  doesLorebookKeywordMatch,
  getActiveLorebookEntries,
} from '../../ui/desktop/scripts/chat/continuity-lorebooks.js';
import { setLorebooks, setProfilePreferences } from '../../ui/desktop/scripts/library/library-state.js';
import { golden } from './support/golden.js';

// The continuity check reads only the Profile and the lorebook choice only the lorebooks;
// each test sets the one it reads, so all of them share these module instances.

// ---------------------------------------------------------------------------------------
// Immediate Continuity Check

// The expected wrapped turn: `excerpt` lists [speaker, text] pairs, oldest first.
function wrapped(count, excerpt, newestText) {
  return golden('immediate-continuity-check', {
    count,
    excerpt: excerpt.map(([speaker, text]) => `${speaker}:\n${text}`).join('\n\n'),
    newest: newestText,
  });
}

const user = (text) => ({ role: 'user', text });
const character = (text) => ({ role: 'character', text });
// A message text of exactly `length` characters that starts with its label.
const sized = (label, length) => label + 'x'.repeat(length - label.length);

// Eleven messages of 100 characters, alternating and ending with a user message.
const ELEVEN = Array.from({ length: 11 }, (_, index) => {
  const text = sized(`m${index}-`, 100);
  return index % 2 === 0 ? user(text) : character(text);
});
const speakerOf = (message) => (message.role === 'character' ? '{{char}}' : '{{user}}');
const excerptOf = (messages) => messages.map((message) => [speakerOf(message), message.text]);

const STANDARD_DEFAULT = { modelPackage: 'standard', contextMode: 'default' };
const STANDARD_PERFORMANCE = { modelPackage: 'standard', contextMode: 'performance' };
const LITE_DEFAULT = { modelPackage: 'lite', contextMode: 'default' };

const LONG_NEWEST = 'h'.repeat(4145) + 'm'.repeat(1079) + 't'.repeat(1776);
const TWO_THOUSAND = [
  user(sized('a-', 2000)), character(sized('b-', 2000)), user(sized('c-', 2000)), character(sized('d-', 2000)), user(sized('e-', 2000)),
];

const CONTINUITY_CASES = [
  { name: 'a missing list gives empty text', profile: STANDARD_DEFAULT, messages: undefined, expected: '' },
  {
    name: 'only blank messages give empty text',
    profile: STANDARD_DEFAULT,
    messages: [user('   '), character(''), { role: 'user' }, null],
    expected: '',
  },
  {
    name: 'a newest non-empty character message is returned unchanged, without the wrapper',
    profile: STANDARD_DEFAULT,
    messages: [user('I wave.'), character('  *She waves back.*  '), user('  \n ')],
    expected: '  *She waves back.*  ',
  },
  {
    name: 'a short exchange is wrapped whole; excerpt texts are trimmed, the newest message at the end is not',
    profile: STANDARD_DEFAULT,
    messages: [character(' The tavern is loud. '), user('  I sit beside {{char}}.  ')],
    expected: wrapped(10, [['{{char}}', 'The tavern is loud.'], ['{{user}}', 'I sit beside {{char}}.']], '  I sit beside {{char}}.  '),
  },
  {
    name: 'a role other than character is written as the user',
    profile: STANDARD_DEFAULT,
    messages: [{ role: 'system', text: 'Night falls.' }, user('I light a lamp.')],
    expected: wrapped(10, [['{{user}}', 'Night falls.'], ['{{user}}', 'I light a lamp.']], 'I light a lamp.'),
  },
  {
    name: 'eleven messages, Standard package in Default Mode: the newest ten',
    profile: STANDARD_DEFAULT,
    messages: ELEVEN,
    expected: wrapped(10, excerptOf(ELEVEN.slice(1)), ELEVEN[10].text),
  },
  {
    name: 'eleven messages in Performance Mode: the newest five',
    profile: STANDARD_PERFORMANCE,
    messages: ELEVEN,
    expected: wrapped(5, excerptOf(ELEVEN.slice(6)), ELEVEN[10].text),
  },
  {
    name: 'eleven messages with the Lite package, even in Default Mode: the newest five',
    profile: LITE_DEFAULT,
    messages: ELEVEN,
    expected: wrapped(5, excerptOf(ELEVEN.slice(6)), ELEVEN[10].text),
  },
  {
    name: 'blank messages are dropped before the newest five are counted',
    profile: STANDARD_PERFORMANCE,
    messages: [user('one'), character('two'), user(' '), character('three'), user('four'), character(''), character('five'), user('six')],
    expected: wrapped(5, [['{{char}}', 'two'], ['{{char}}', 'three'], ['{{user}}', 'four'], ['{{char}}', 'five'], ['{{user}}', 'six']], 'six'),
  },
  {
    name: 'messages of 2000 characters in Performance Mode: the newest two fit 6000, the heading still says 5',
    profile: STANDARD_PERFORMANCE,
    messages: TWO_THOUSAND,
    expected: wrapped(5, excerptOf(TWO_THOUSAND.slice(3)), TWO_THOUSAND[4].text),
  },
  {
    name: 'a newest message of 7000 characters in Performance Mode is cropped to 5960 in the excerpt and given whole at the end',
    profile: STANDARD_PERFORMANCE,
    messages: [character('Earlier reply.'), user(LONG_NEWEST)],
    expected: wrapped(
      5,
      [['{{user}}', 'h'.repeat(4145) + '\n[Earlier portion trimmed for context]\n' + 't'.repeat(1776)]],
      LONG_NEWEST,
    ),
  },
  {
    name: 'two user messages in a row: the earlier one stands only in the excerpt',
    profile: STANDARD_DEFAULT,
    messages: [character('The door creaks.'), user('I step inside.'), user('I close the door behind me.')],
    expected: wrapped(
      10,
      [['{{char}}', 'The door creaks.'], ['{{user}}', 'I step inside.'], ['{{user}}', 'I close the door behind me.']],
      'I close the door behind me.',
    ),
  },
];

for (const { name, profile, messages, expected } of CONTINUITY_CASES) {
  test(`continuity check: ${name}`, () => {
    setProfilePreferences({ ...profile });
    assert.equal(buildImmediateContinuityUserMessage(messages), expected);
  });
}

// ---------------------------------------------------------------------------------------
// Keyword test

const KEYWORD_CASES = [
  ['two words match across a run of spaces and any case', 'Into the Dark   Forest we go', 'dark forest', true],
  ['two words match across a line break', 'the dark\nforest', 'dark forest', true],
  ['two words do not match when written together', 'the darkforest', 'dark forest', false],
  ['a plain keyword at the very start and end of the text', 'sword', 'sword', true],
  ['an underscore separates words', 'a long_sword hangs there', 'sword', true],
  ['an apostrophe separates words', "the sword's edge", 'sword', true],
  ['a longer word does not match', 'two swords', 'sword', false],
  ['a word that merely ends with the keyword does not match', 'a broadsword', 'sword', false],
  ['a non-ASCII letter separates words', 'naïve', 'na', true],
  ['digits are part of words', 'room 42b', '42', false],
  ['digits match as whole words', 'Room 42, upstairs', 'room 42', true],
  ['the keyword is trimmed and its case folded', 'The SWORD', '  Sword  ', true],
  ['an apostrophe makes the keyword a substring', "Mr. O'Neill arrives", "o'neil", true],
  ['brackets are matched literally', 'the (Ring) glows', '(ring)', true],
  ['brackets are required', 'the ring glows', '(ring)', false],
  ['a hyphen makes the keyword a substring inside a longer word', 'sir-johnson', 'sir-john', true],
  ['whitespace of a substring keyword is literal', 'St.  John', 'st. john', false],
  ['a substring keyword with exact spacing', 'Ask St. John.', 'st. john', true],
  ['only ASCII letters are case-folded', 'élan', 'Élan', false],
  ['an empty keyword never matches', 'anything', '', false],
  ['a blank keyword never matches', 'anything', '   ', false],
  ['a missing keyword never matches', 'anything', undefined, false],
  ['empty text never matches', '', 'sword', false],
  ['missing text never matches', null, 'sword', false],
];

for (const [name, text, keyword, expected] of KEYWORD_CASES) {
  test(`keyword test: ${name}`, () => {
    assert.equal(doesLorebookKeywordMatch(text, keyword), expected);
  });
}

// ---------------------------------------------------------------------------------------
// Active lorebook entries and the section body

const entry = (name, keywords, details, priority) => ({ id: `entry-${name || 'unnamed'}`, name, keywords, details, priority });
const linked = { lorebookEnabled: true, lorebookId: 'lorebook-world' };
const chatOf = (...texts) => ({ messages: texts.map((text, index) => (index % 2 === 0 ? character(text) : user(text))) });

const DRAGON_BOOK = {
  id: 'lorebook-world',
  name: 'World',
  entries: [entry('Dragons', 'dragon, wyrm; drake|wyvern', 'Dragons sleep in the north.', 10)],
};
const BUDGET_BOOK = {
  id: 'lorebook-world',
  entries: [
    entry('Third', 'gate', 'c'.repeat(2000), 5),
    entry('Fourth', 'gate', 'd'.repeat(500), 3),
    entry('First', 'gate', 'a'.repeat(2500), 9),
    entry('Second', 'gate', 'b'.repeat(2500), 7),
  ],
};
const SHORT_BOOK = {
  id: 'lorebook-world',
  entries: [
    entry('Low', 'gate', 'Low.', 2),
    entry('High', 'gate', 'High.', 50),
    entry('Middle', 'gate', 'Middle.', 20),
    entry('Top', 'gate', 'Top.', 99),
  ],
};
const ORDER_BOOK = {
  id: 'lorebook-world',
  entries: [
    entry('No priority', 'gate', 'Unranked.', undefined),
    entry('Negative', 'gate', 'Below zero.', -2),
    entry('Tie one', 'gate', 'First of a tie.', 1),
    null,
    entry('Tie two', 'gate', 'Second of a tie.', 1),
  ],
};
const MIXED_BOOK = {
  id: 'lorebook-world',
  entries: [
    entry('Empty details', 'gate', '   ', 90),
    entry('No keywords', undefined, 'Never matches.', 80),
    entry('Bell', 'bell\n\ntower', 'The bell rings at dusk.', 10),
  ],
};
// Nine messages; "beacon" appears only in the oldest and "lantern" only in the second-oldest.
const NINE = chatOf('A beacon burns.', 'A lantern swings.', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine');
const WINDOW_BOOK = {
  id: 'lorebook-world',
  entries: [entry('Beacon', 'beacon', 'A signal fire.', 5), entry('Lantern', 'lantern', 'An old lamp.', 4)],
};

const ENTRY_CASES = [
  { name: 'no character', books: [DRAGON_BOOK], character: null, chat: chatOf('a dragon'), expected: [] },
  { name: 'lorebook switched off', books: [DRAGON_BOOK], character: { ...linked, lorebookEnabled: false }, chat: chatOf('a dragon'), expected: [] },
  { name: 'link to a deleted lorebook', books: [], character: linked, chat: chatOf('a dragon'), expected: [] },
  { name: 'entries that are not a list', books: [{ id: 'lorebook-world', entries: 'dragon' }], character: linked, chat: chatOf('a dragon'), expected: [] },
  { name: 'missing conversation', books: [DRAGON_BOOK], character: linked, chat: undefined, expected: [] },
  { name: 'first of four keywords (comma)', books: [DRAGON_BOOK], character: linked, chat: chatOf('A DRAGON!'), expected: ['Dragons'] },
  { name: 'second of four keywords (semicolon)', books: [DRAGON_BOOK], character: linked, chat: chatOf('a wyrm coils'), expected: ['Dragons'] },
  { name: 'third of four keywords (vertical bar)', books: [DRAGON_BOOK], character: linked, chat: chatOf('the drake'), expected: ['Dragons'] },
  { name: 'fourth of four keywords', books: [DRAGON_BOOK], character: linked, chat: chatOf('one wyvern'), expected: ['Dragons'] },
  { name: 'no keyword in the messages', books: [DRAGON_BOOK], character: linked, chat: chatOf('a quiet day'), expected: [] },
  {
    name: 'details budget: an entry that would pass 6000 is passed over and a smaller one still placed',
    books: [BUDGET_BOOK],
    character: linked,
    chat: chatOf('the gate'),
    expected: ['First', 'Second', 'Fourth'],
  },
  { name: 'four short matches: the three of highest priority', books: [SHORT_BOOK], character: linked, chat: chatOf('the gate'), expected: ['Top', 'High', 'Middle'] },
  {
    name: 'a missing priority counts as 0 and ties keep the lorebook order',
    books: [ORDER_BOOK],
    character: linked,
    chat: chatOf('the gate'),
    expected: ['Tie one', 'Tie two', 'No priority'],
  },
  {
    name: 'empty details and missing keywords are never placed; keywords split at blank lines',
    books: [MIXED_BOOK],
    character: linked,
    chat: chatOf('the gate', 'up the tower'),
    expected: ['Bell'],
  },
  { name: 'a keyword only in the ninth-newest message stays inactive', books: [WINDOW_BOOK], character: linked, chat: NINE, expected: ['Lantern'] },
];

for (const { name, books, character: owner, chat, expected } of ENTRY_CASES) {
  test(`active lorebook entries: ${name}`, () => {
    setLorebooks(books);
    const entries = getActiveLorebookEntries(owner, chat);
    assert.deepEqual(Array.from(entries, (chosen) => chosen.name), expected);
  });
}

const REFERENCE_CASES = [
  { name: 'no relevant entry', books: [DRAGON_BOOK], chat: chatOf('a quiet day'), expected: 'No Lorebook entries are currently relevant.' },
  { name: 'a deleted lorebook', books: [], chat: chatOf('a dragon'), expected: 'No Lorebook entries are currently relevant.' },
  {
    name: 'entries highest priority first, an unnamed one labelled, details as stored',
    books: [{
      id: 'lorebook-world',
      entries: [
        entry('Harbor', 'harbor', 'Ships dock at dawn.\n\nThe harbor master is strict.', 4),
        entry('', 'tide', 'The tide turns at noon.', 8),
      ],
    }],
    chat: chatOf('The tide rises over the harbor.'),
    expected: '### Unnamed Entry\nThe tide turns at noon.\n\n### Harbor\nShips dock at dawn.\n\nThe harbor master is strict.',
  },
];

for (const { name, books, chat, expected } of REFERENCE_CASES) {
  test(`lorebook reference: ${name}`, () => {
    setLorebooks(books);
    assert.equal(buildActiveLorebookReference(linked, chat), expected);
  });
}
