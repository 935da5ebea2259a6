// The Test Chat's request for one reply: its system prompt, block by block, built from the
// draft alone, and the recent test messages chosen within their budget.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildCharacterEditorTestModelMessages,
  buildCharacterEditorTestSystemPrompt,
  getRecentCharacterEditorTestReplies,
} from '../../ui/desktop/scripts/editors/characters/editor/character-test-prompt.js';
import { buildImmediateContinuityUserMessage } from '../../ui/desktop/scripts/chat/continuity-lorebooks.js';
import { buildPersistentExtraDetailsContract, buildRagExtraDetailsReference } from '../../ui/desktop/scripts/chat/extra-details.js';
import { setProfilePreferences } from '../../ui/desktop/scripts/library/library-state.js';
import { golden } from './support/golden.js';

const DRAFT = {
  name: 'Ava',
  tags: ['detective', 'harbour'],
  physicalDescription: 'Tall, grey coat.',
  personalityProfile: 'Calm and patient.',
  scenario: 'A foggy night on the quay.',
  greeting: 'Evening. The lamps are lit.',
  extraDetails: '',
  lorebookEnabled: false,
  lorebookId: '',
};
const EMPTY_DRAFT = {
  name: 'Unnamed Character', tags: [], physicalDescription: '', personalityProfile: '', scenario: '', greeting: '', extraDetails: '',
  lorebookEnabled: false, lorebookId: '',
};
const TRANSCRIPT = [{ role: 'character', text: DRAFT.greeting }, { role: 'user', text: 'Hello' }];

const headings = (text) => text.split('\n').filter((line) => line.startsWith('## '));
// The lines under a heading, up to the next blank line.
function section(text, heading) {
  const lines = text.split('\n');
  const start = lines.indexOf(heading) + 1;
  assert.ok(start > 0, `heading ${heading} is present`);
  const end = lines.indexOf('', start);
  return lines.slice(start, end === -1 ? lines.length : end);
}

test('the system prompt of a small draft, whole', () => {
  assert.equal(
    buildCharacterEditorTestSystemPrompt(DRAFT, TRANSCRIPT, false, '', 'casual'),
    golden('character-test-system-prompt', { chatStyle: golden('chat-style-casual') }),
  );
});

const BASE_ORDER = [
  '## Template Placeholder Rules',
  '## Mirrowvale Chat Style: STYLE',
  '## Context Priority',
  '## Three Core Questions',
  '## Authority and Character Integrity',
  '## Mandatory Persistent Extra Details Contract',
  '## Current Temporary Test / Response History',
  '## Active Scenario',
  '## Personality Profile',
  '## Retrieved Extra Details',
  '## Physical Description',
  '## Additional Character Reference',
  '## Role Ownership and Physical Continuity',
  '## Reply Rules',
];
const OUTPUT_FORMAT = '## Mandatory Roleplay Output Format and Interpretation';
const ECHO = '## Echo Clarity and Pacing';

const ORDER_CASES = [
  { style: 'casual', alternative: false, order: [OUTPUT_FORMAT, ...BASE_ORDER], label: 'Casual' },
  { style: 'wild', alternative: true, order: [OUTPUT_FORMAT, ...BASE_ORDER, '## Alternative Reply'], label: 'Wild' },
  { style: 'echo', alternative: false, order: [OUTPUT_FORMAT, ECHO, ...BASE_ORDER], label: 'Echo' },
  { style: 'echo', alternative: true, order: [OUTPUT_FORMAT, ECHO, ...BASE_ORDER, '## Alternative Reply'], label: 'Echo' },
];

for (const { style, alternative, order, label } of ORDER_CASES) {
  test(`block order: ${style}${alternative ? ', alternative attempt' : ''}`, () => {
    const prompt = buildCharacterEditorTestSystemPrompt(DRAFT, TRANSCRIPT, alternative, '', style);
    const expected = order.map((heading) => heading.replace('STYLE', label));
    assert.deepEqual(headings(prompt), expected);
    const lines = prompt.split('\n');
    // The blocks before the placeholder rules run on without a blank; the others each
    // have one blank line before them, the role ownership rules two.
    for (const heading of expected) {
      const at = lines.indexOf(heading);
      const blanks = heading === OUTPUT_FORMAT || heading === ECHO ? 0 : heading.startsWith('## Role Ownership') ? 2 : 1;
      assert.deepEqual(lines.slice(at - blanks - 1, at).map((line) => line === ''), [false, ...Array(blanks).fill(true)], heading);
    }
    if (alternative) {
      assert.deepEqual(section(prompt, '## Alternative Reply'),
        ['Write a genuinely fresh continuation with a different action, observation, emotional beat, dialogue direction, or complication.']);
    }
  });
}

test('the summarised blocks have their line counts', () => {
  const prompt = buildCharacterEditorTestSystemPrompt(DRAFT, TRANSCRIPT, false, '', 'echo');
  const counts = {
    '## Template Placeholder Rules': 6,
    '## Context Priority': 6,
    '## Three Core Questions': 3,
    '## Authority and Character Integrity': 5,
    '## Role Ownership and Physical Continuity': 9,
    '## Reply Rules': 10,
  };
  for (const [heading, count] of Object.entries(counts)) assert.equal(section(prompt, heading).length, count, heading);
  // These two run on into the lines after them, so they are counted from their start.
  const lines = prompt.split('\n');
  assert.equal(lines.indexOf(ECHO) - lines.indexOf(OUTPUT_FORMAT) - 1, 9);
  assert.match(lines[lines.indexOf(ECHO) + 4], /^Never use an em dash/);
});

test('an empty draft gets the fallback lines', () => {
  const prompt = buildCharacterEditorTestSystemPrompt(EMPTY_DRAFT, [{ role: 'user', text: 'Hi' }], false, '', 'casual');
  assert.match(prompt, /^You are roleplaying as Unnamed Character inside /);
  const expected = {
    '## Active Scenario': ['No scenario added.'],
    '## Personality Profile': ['No personality profile added.'],
    '## Physical Description': ['No physical description added.'],
    '## Mandatory Persistent Extra Details Contract': ['No mandatory persistent Extra Details instructions were detected.'],
    '## Retrieved Extra Details': ['No Extra Details knowledge was provided for this character.'],
  };
  for (const [heading, lines] of Object.entries(expected)) assert.deepEqual(section(prompt, heading), lines, heading);
  assert.deepEqual(section(prompt, '## Additional Character Reference').slice(0, 6),
    ['### Name', 'Unnamed Character', '### Tags', 'No tags added.', '### Greeting', 'No greeting added.']);
});

test('the Extra Details come from the draft, retrieved against the whole test transcript', () => {
  const extraDetails = '# Persistent Instruction: Trust Meter\nEnd every reply with [Trust: n].\n\n# Lighthouse\nThe lighthouse keeper is named Orrin and never leaves the tower.';
  const messages = [{ role: 'character', text: 'Evening.' }, { role: 'user', text: 'Who keeps the lighthouse?' }];
  const prompt = buildCharacterEditorTestSystemPrompt({ ...DRAFT, extraDetails }, messages, false, '', 'casual');
  const contract = buildPersistentExtraDetailsContract(extraDetails);
  assert.match(contract, /End every reply with \[Trust: n\]\./);
  assert.ok(prompt.includes('\n## Mandatory Persistent Extra Details Contract\n' + contract + '\n\n## Current Temporary Test / Response History\n'));
  assert.ok(prompt.includes('\n## Retrieved Extra Details\n' + buildRagExtraDetailsReference(extraDetails, messages) + '\n\n## Physical Description\n'));
  assert.match(buildRagExtraDetailsReference(extraDetails, messages), /Orrin/);
});

test('custom scenario details replace the draft scenario unless they are blank', () => {
  for (const [custom, active] of [['  Storm night.  ', 'Storm night.'], ['  ', DRAFT.scenario], ['', DRAFT.scenario]]) {
    const prompt = buildCharacterEditorTestSystemPrompt(DRAFT, TRANSCRIPT, false, custom, 'casual');
    assert.deepEqual(section(prompt, '## Active Scenario'), [active], JSON.stringify(custom));
  }
});

test('model messages: the system prompt, then the newest test messages, the newest user turn wrapped', () => {
  setProfilePreferences({});
  const transcript = [
    { role: 'character', text: DRAFT.greeting },
    { role: 'user', text: 'First' },
    { role: 'user', text: 'Second' },
  ];
  const messages = buildCharacterEditorTestModelMessages(DRAFT, transcript, false, '', 'casual');
  assert.equal(messages[0].role, 'system');
  assert.equal(messages[0].content, buildCharacterEditorTestSystemPrompt(DRAFT, transcript, false, '', 'casual'));
  assert.deepEqual(messages.slice(1), [
    { role: 'user', content: 'First' },
    { role: 'user', content: buildImmediateContinuityUserMessage(transcript.slice(1)) },
  ]);

  const afterReply = [...transcript, { role: 'character', text: '*smiles*' }, { role: 'user', text: 'Third' }];
  const changedGreeting = buildCharacterEditorTestModelMessages({ ...DRAFT, greeting: 'New opening.' }, afterReply, true, '', 'casual');
  assert.deepEqual(changedGreeting.slice(1, -1), [
    { role: 'assistant', content: DRAFT.greeting },
    { role: 'user', content: 'First' },
    { role: 'user', content: 'Second' },
    { role: 'assistant', content: '*smiles*' },
  ]);
  assert.match(changedGreeting[0].content, /\n## Alternative Reply\n/);
});

test('model messages: the history budget follows the context mode and crops a newest message that is too long', () => {
  const history = Array.from({ length: 12 }, (unused, position) => ({
    role: position % 2 ? 'user' : 'character',
    text: String(position % 10).repeat(1000),
  }));
  const large = { ...DRAFT, personalityProfile: 'p'.repeat(23000) };
  const cases = [
    // 8,000 characters at most: seven messages of 1,000 and 40 each.
    ['default', DRAFT, 7],
    // Performance Mode leaves what the system prompt does not use of 35,000 characters.
    ['performance', large, null],
  ];
  for (const [contextMode, draft, expectedTurns] of cases) {
    setProfilePreferences({ contextMode });
    const messages = buildCharacterEditorTestModelMessages(draft, history, false, '', 'casual');
    const budget = Math.min(8000, Math.max(1000, 35000 - messages[0].content.length));
    assert.equal(messages.length - 1, expectedTurns ?? Math.floor(budget / 1040), contextMode);
    assert.equal(messages.at(-1).role, 'user');
  }

  setProfilePreferences({});
  const long = [{ role: 'user', text: 'a'.repeat(9000) }];
  const cropped = buildCharacterEditorTestModelMessages(DRAFT, long, false, '', 'casual');
  assert.equal(cropped.length, 2);
  assert.match(cropped[1].content, /\n\[Earlier portion trimmed for context\]\n/);
});

const RECENT_REPLY_CASES = [
  ['no messages', [], []],
  ['the greeting alone counts', [{ role: 'character', text: 'Hi.' }], ['Hi.']],
  ['the last two character messages, oldest first', [
    { role: 'character', text: 'G' }, { role: 'user', text: 'u1' }, { role: 'character', text: 'c1' },
    { role: 'user', text: 'u2' }, { role: 'character', text: 'c2' }, { role: 'user', text: 'u3' },
  ], ['c1', 'c2']],
];

for (const [name, messages, expected] of RECENT_REPLY_CASES) {
  test(`recent test replies: ${name}`, () => {
    assert.deepEqual(getRecentCharacterEditorTestReplies(messages), expected);
  });
}
