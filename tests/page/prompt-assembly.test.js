// The request for one reply: the system message with its fixed rules and fallback lines,
// the history chosen within its character budget, and the turns reshaped into a strict
// user/assistant alternation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildTemplateSafeChatMessages,
  getRecentChatMessagesForPrompt,
} from '../../ui/desktop/scripts/chat/prompt-assembly.js';
import {
  cropMessageForContext,
  selectNewestMessagesWithinCharacterBudget,
} from '../../ui/desktop/scripts/chat/history-selection.js';
import { buildImmediateContinuityUserMessage } from '../../ui/desktop/scripts/chat/continuity-lorebooks.js';
import { golden } from './support/golden.js';
import { loadPage } from './support/page.js';

// The system message reads the whole library and the Profile, so every build sets all of
// them on this one page before it asks.
const page = await loadPage();

function useLibrary({ characters, personas = [], scenarios = [], contextMode = 'default' }) {
  page.setCharacters(structuredClone(characters));
  page.setPersonas(structuredClone(personas));
  page.setScenarios(structuredClone(scenarios));
  page.setLorebooks([]);
  page.setProfilePreferences({ contextMode });
}

function buildFor(character, conversation, options = {}, library = {}) {
  useLibrary({ characters: [character], ...library });
  return page.buildModelMessages(0, conversation, options);
}

const systemFor = (...args) => buildFor(...args)[0].content;

// The lines under a heading of the system message, up to the next blank line.
function section(text, heading) {
  const lines = text.split('\n');
  const start = lines.indexOf(heading) + 1;
  assert.ok(start > 0, `heading ${heading} is present`);
  const end = lines.indexOf('', start);
  return lines.slice(start, end === -1 ? lines.length : end);
}

// The whole system message of the small chat below, with the Echo style block that the
// style tests compare too. Its fixed rule lines are the same in every system message, so
// the variants further down take them from here.
const SMALL_CHAT_SYSTEM = golden('system-prompt-small-chat', { chatStyle: golden('chat-style-echo') });
const smallChatSection = (heading) => section(SMALL_CHAT_SYSTEM, heading);

const MARKER = '\n[Earlier portion trimmed for context]\n';
const CONTINUE_STORY = { role: 'user', content: golden('continue-story-request') };
// The newest user turn is whatever the continuity check makes of the chosen history. The
// check imported here never sees a Profile change, so it keeps the Default Mode that every
// turn test builds with.
const continuityTurn = (history) => ({ role: 'user', content: buildImmediateContinuityUserMessage(history) });

const AMBER = {
  name: 'Amber',
  personalityProfile: 'Warm but guarded barista.',
  physicalDescription: 'Short red hair.',
  scenario: '  A quiet cafe at closing time.  ',
  greeting: '*Amber looks up.* "We are closing soon."',
  tags: ['Slice of Life', 'Romance'],
};
const JO = {
  id: 'persona-jo',
  name: 'Jo',
  gender: 'custom',
  customGender: 'Nonbinary',
  pronouns: 'they/them',
  physicalDescription: '',
  personalityBackground: 'A night-shift nurse.',
  extraDetails: '',
};

test('the system message of a small chat, with every block in its place', () => {
  const conversation = {
    id: 'chat-1',
    modelId: 'echo',
    lustScale: 'high',
    personaId: 'persona-jo',
    storyNoteEnabled: true,
    storyNote: '  Keep it cozy.  ',
    pinnedMemories: '{{user}} is allergic to cats.',
    memoryLog: '',
    canonLocks: [{ id: 'canon-1', category: 'Relationship', text: '{{char}} and {{user}} met last winter.', createdAt: 't' }],
    sceneCast: [{ id: 'npc-1', name: 'Mo', status: 'Present', notes: 'the owner' }],
    messages: [
      { role: 'character', text: '*Amber looks up.* "We are closing soon."' },
      { role: 'user', text: '"Just one coffee?"' },
    ],
  };
  const messages = buildFor(AMBER, conversation, { blockedDrafts: ['An earlier draft.'], temperature: 0.8 }, { personas: [JO] });
  assert.equal(messages[0].role, 'system');
  assert.equal(messages[0].content, SMALL_CHAT_SYSTEM);
  assert.deepEqual(messages.slice(1), [continuityTurn([{ role: 'user', text: '"Just one coffee?"' }])]);
});

// The two placeholder lines that name someone, then the fixed placeholder rules.
const NO_PERSONA_TEMPLATE_RULES = (name) => [
  `{{char}} always refers to the character currently being played in this chat: ${name}.`,
  '{{user}} always refers to the person using Mirrowvale in this chat. No custom Persona is selected.',
  ...smallChatSection('## Template Placeholder Rules').slice(2),
];
const STORY_NOTE_RULE = smallChatSection('## Story Note')[0];
const LUST_SCALE_CLOSING = smallChatSection('## Chat Lust Scale')[2];
const LAST_REPLY_RULE = smallChatSection('## Reply Rules').at(-1);
const GREETING_RULE = smallChatSection('## Additional Character Reference').at(-1);
const PINNED_LOCK_RULES = smallChatSection('## Pinned Memories \u2014 Final Continuity Lock').slice(0, 3);

// Each row names the lines expected under some headings ('' is the opening line) and
// texts that must not appear anywhere in the system message.
const SYSTEM_VARIANTS = [
  {
    name: 'a character without a name is Unnamed Character in the opening, the placeholder rules and the reference',
    character: {},
    conversation: {},
    sections: {
      '': ['You are roleplaying as Unnamed Character inside Mirrowvale.'],
      '## Template Placeholder Rules': NO_PERSONA_TEMPLATE_RULES('Unnamed Character'),
      '## Additional Character Reference': [
        '### Name', 'Unnamed Character', '### Tags', 'No tags added.', '### Greeting', 'No greeting added.',
        GREETING_RULE,
      ],
    },
  },
  {
    name: 'without a persona the three persona blocks are one line each',
    character: { name: 'Amber' },
    conversation: { personaId: 'persona-deleted' },
    sections: {
      '## User Persona': ['No custom persona is selected. Treat {{user}} only as established by the current chat, Pinned Memories, and Memory Log.'],
      '## Active User Persona Identity Lock': ['No custom Persona is selected. Do not invent a fixed identity for {{user}} beyond the current story context.'],
      '## Active User Persona Anatomy Rule': ['No custom Persona is selected. Do not invent fixed anatomy for {{user}} beyond explicit current-story facts.'],
    },
  },
  {
    name: 'a persona without name, gender or details takes every fallback',
    character: { name: 'Amber' },
    conversation: { personaId: 'persona-bare' },
    personas: [{ id: 'persona-bare' }],
    sections: {
      '## Template Placeholder Rules': ['{{char}} always refers to the character currently being played in this chat: Amber.', '{{user}} always refers to the active selected User Persona in this chat: Unnamed Persona.'],
      '## User Persona': [
        '### Persona Name', 'Unnamed Persona', '### Gender', 'Not specified', '### Pronouns', 'No pronouns added.',
        '### Physical Description', 'No physical description added.',
        '### Personality / Background', 'No personality or background details added.',
        '### Extra Details', 'No extra details added.',
      ],
      '## Active User Persona Identity Lock': [
        smallChatSection('## Active User Persona Identity Lock')[0],
        'Name: Unnamed Persona',
        'Gender: Not specified',
        'Pronouns: No pronouns added.',
      ],
    },
  },
  {
    name: 'a Story Note that is switched off is left out although it holds text',
    character: { name: 'Amber' },
    conversation: { storyNoteEnabled: false, storyNote: 'Make it rain.' },
    sections: { '## Story Note': [STORY_NOTE_RULE, 'No Story Note is enabled for this chat.'] },
    absent: ['Make it rain.'],
  },
  {
    name: 'a Story Note that is on but blank takes its fallback',
    character: { name: 'Amber' },
    conversation: { storyNoteEnabled: true, storyNote: '  \n ' },
    sections: { '## Story Note': [STORY_NOTE_RULE, 'No Story Note is enabled for this chat.'] },
  },
  {
    name: 'a selected scenario with empty details replaces the character scenario with the fallback',
    character: { name: 'Amber', scenario: 'A quiet cafe.' },
    conversation: { scenarioId: 'scenario-empty' },
    scenarios: [{ id: 'scenario-empty', name: 'Empty', details: '' }],
    sections: { '## Active Scenario': ['No scenario added.'] },
    absent: ['A quiet cafe.'],
  },
  {
    name: 'a selected scenario gives its trimmed details',
    character: { name: 'Amber', scenario: 'A quiet cafe.' },
    conversation: { scenarioId: 'scenario-harbor' },
    scenarios: [{ id: 'scenario-harbor', name: 'Harbor', details: '\n  Rain on the harbor.  ' }],
    sections: { '## Active Scenario': ['Rain on the harbor.'] },
  },
  {
    name: 'character fields go in as stored, and blank memories take their fallbacks in both pinned blocks',
    character: { name: 'Amber', personalityProfile: ' Shy. ', physicalDescription: '', greeting: ' Hi. ' },
    conversation: { pinnedMemories: '   ', memoryLog: '\n' },
    sections: {
      '## Personality Profile': [' Shy. '],
      '## Physical Description': ['No physical description added.'],
      '## Pinned Memories': ['No pinned memories added.'],
      '## Memory Log': ['No memory log added.'],
      '## Pinned Memories \u2014 Final Continuity Lock': [...PINNED_LOCK_RULES, 'No pinned memories added.'],
    },
  },
  {
    name: 'story tools without entries take the fallbacks of their references',
    character: { name: 'Amber' },
    conversation: { canonLocks: [], sceneCast: 'not a list' },
    sections: {
      '## Canon Locks': [smallChatSection('## Canon Locks')[0], 'No Canon Locks are active.'],
      '## Active Scene Cast': [smallChatSection('## Active Scene Cast')[0], 'No additional scene cast is active.'],
    },
  },
  {
    name: 'the low lust scale',
    character: { name: 'Amber' },
    conversation: { lustScale: 'Low' },
    sections: {
      '## Chat Lust Scale': [
        'Active scale: Low.',
        'Sexual content and sexual escalation are not part of this chat. Do not initiate, describe, or progress sexual interactions. If the user pushes the scene sexual, keep the response in character while setting a nonsexual boundary, redirecting toward affection or emotional intimacy, or fading away from sexual detail.',
        LUST_SCALE_CLOSING,
      ],
    },
  },
  {
    name: 'an unknown lust scale reads as the default one',
    character: { name: 'Amber' },
    conversation: { lustScale: 'extreme' },
    sections: {
      '## Chat Lust Scale': [
        'Active scale: Default.',
        "Use Mirrowvale's normal sexual-content behavior. Sexual tension or escalation depends on the character, active scenario, established relationship, scene context, and the user's direction. Do not force or assume sexual contact.",
        LUST_SCALE_CLOSING,
      ],
    },
  },
  {
    name: 'an older Echo id still adds the Echo block',
    character: { name: 'Amber' },
    conversation: { modelId: 'roleplay' },
    sections: {
      '## Echo Clarity and Pacing': smallChatSection('## Echo Clarity and Pacing'),
    },
  },
  {
    name: 'the Wild style carries its own style block and no Echo block',
    character: { name: 'Amber' },
    conversation: { modelId: 'wild' },
    sections: {
      // The style block's own first line is its heading.
      '## Mirrowvale Chat Style: Wild': golden('chat-style-wild').split('\n').slice(1),
    },
    absent: ['## Echo Clarity and Pacing'],
  },
  {
    name: 'an empty list of blocked drafts asks for no alternative reply, so the reply rules end the message',
    character: { name: 'Amber' },
    conversation: {},
    options: { blockedDrafts: [] },
    endsWith: LAST_REPLY_RULE,
    absent: ['## Alternative Reply', '## Echo Clarity and Pacing'],
  },
  {
    name: 'blocked drafts never enter the prompt themselves',
    character: { name: 'Amber' },
    conversation: {},
    options: { blockedDrafts: ['The drafted reply that repeated itself.'] },
    endsWith: [LAST_REPLY_RULE, '', '## Alternative Reply', ...smallChatSection('## Alternative Reply')].join('\n'),
    absent: ['The drafted reply that repeated itself.'],
  },
];

for (const row of SYSTEM_VARIANTS) {
  test(`system message: ${row.name}`, () => {
    const text = systemFor(row.character, row.conversation, row.options, { personas: row.personas, scenarios: row.scenarios });
    for (const [heading, lines] of Object.entries(row.sections || {})) {
      const found = heading === '' ? text.split('\n').slice(0, 1) : section(text, heading).slice(0, lines.length);
      assert.deepEqual(found, lines, heading || 'opening line');
    }
    if (row.endsWith) assert.ok(text.endsWith('\n' + row.endsWith), 'the message ends as expected');
    for (const absent of row.absent || []) assert.ok(!text.includes(absent), `${absent} is left out`);
  });
}

// The fixed text of a bare chat, where the name stands three times.
const BARE_LENGTHS = [
  { name: 'N', length: 14401 + 3 },
  { name: 'Amber', length: 14401 + 15 },
  { name: '', length: 14401 + 3 * 'Unnamed Character'.length },
];

for (const row of BARE_LENGTHS) {
  test(`a bare character named "${row.name}" gives a system message of ${row.length} characters`, () => {
    assert.equal(systemFor({ name: row.name }, { modelId: 'casual', lustScale: 'default' }).length, row.length);
  });
}

// The history budget, seen through a lone character message far longer than any budget:
// it is cropped to the budget minus 40 and, being the whole history, sent as its own text.
const BUDGET_SWITCH_POINTS = [
  { contextMode: 'default', systemLength: 14404, historyBudget: 8000 },
  { contextMode: 'default', systemLength: 62000, historyBudget: 8000 },
  { contextMode: 'default', systemLength: 62001, historyBudget: 7999 },
  { contextMode: 'default', systemLength: 68999, historyBudget: 1001 },
  { contextMode: 'default', systemLength: 69000, historyBudget: 1000 },
  { contextMode: 'default', systemLength: 75000, historyBudget: 1000 },
  { contextMode: 'performance', systemLength: 27000, historyBudget: 8000 },
  { contextMode: 'performance', systemLength: 27001, historyBudget: 7999 },
  { contextMode: 'performance', systemLength: 34000, historyBudget: 1000 },
  { contextMode: 'performance', systemLength: 34001, historyBudget: 1000 },
];

for (const row of BUDGET_SWITCH_POINTS) {
  test(`history budget in ${row.contextMode} mode with a ${row.systemLength}-character system message is ${row.historyBudget}`, () => {
    // A one-letter name makes 14404 characters; the profile text replaces its 29-character fallback.
    const character = { name: 'N', personalityProfile: 'p'.repeat(row.systemLength - 14375) };
    const conversation = { messages: [{ role: 'character', text: 'x'.repeat(20000) }] };
    const messages = buildFor(character, conversation, {}, { contextMode: row.contextMode });
    assert.equal(messages[0].content.length, row.systemLength);
    assert.equal(messages.length, 2);
    assert.equal(messages[1].role, 'user');
    assert.equal(messages[1].content.length, row.historyBudget - 40);
    assert.ok(messages[1].content.includes(MARKER));
  });
}

const GREETING = 'Hello there.';
const TURN_SHAPES = [
  {
    name: 'a chat holding only the unchanged greeting sends the system message alone',
    messages: [{ role: 'character', text: ' Hello there.\n' }],
    turns: [],
  },
  {
    name: 'with Next, the unchanged greeting alone gives the Continue Story turn',
    messages: [{ role: 'character', text: GREETING }],
    options: { continueStory: true },
    turns: [CONTINUE_STORY],
  },
  {
    name: 'a greeting edited later becomes earlier story context, and with the next user message it is the continuity turn',
    messages: [{ role: 'character', text: 'Hi, stranger.' }, { role: 'user', text: 'Hello!' }],
    turns: [continuityTurn([{ role: 'character', text: 'Hi, stranger.' }, { role: 'user', text: 'Hello!' }])],
  },
  {
    name: 'a reframed character message that is the whole history goes as its own text, with Next right behind it',
    messages: [{ role: 'character', text: 'Hi, stranger.' }],
    options: { continueStory: true },
    turns: [{ role: 'user', content: 'Hi, stranger.' }, CONTINUE_STORY],
  },
  {
    name: 'two character messages in a row after Next form one assistant turn',
    messages: [
      { role: 'character', text: GREETING }, { role: 'user', text: 'Hi.' },
      { role: 'character', text: '*She nods.*' }, { role: 'character', text: '*She waits.*' },
    ],
    turns: [
      { role: 'user', content: 'Hi.' },
      { role: 'assistant', content: '*She nods.*\n\n[{{char}} continued]\n*She waits.*' },
    ],
  },
  {
    name: 'two user messages in a row after a failed reply form the one continuity turn',
    messages: [
      { role: 'character', text: GREETING }, { role: 'user', text: 'Hi.' }, { role: 'character', text: '*She nods.*' },
      { role: 'user', text: 'Coffee?' }, { role: 'user', text: 'Please?' },
    ],
    turns: [
      { role: 'user', content: 'Hi.' },
      { role: 'assistant', content: '*She nods.*' },
      continuityTurn([
        { role: 'user', text: 'Hi.' }, { role: 'character', text: '*She nods.*' },
        { role: 'user', text: 'Coffee?' }, { role: 'user', text: 'Please?' },
      ]),
    ],
  },
  {
    name: 'empty stored messages stay in the chosen history but make no turn',
    messages: [
      { role: 'character', text: GREETING }, { role: 'user', text: 'Hi.' }, { role: 'character', text: '   ' },
      { role: 'character', text: '' }, { role: 'user', text: 'Still there?' },
    ],
    turns: [continuityTurn([
      { role: 'user', text: 'Hi.' }, { role: 'character', text: '   ' }, { role: 'character', text: '' },
      { role: 'user', text: 'Still there?' },
    ])],
  },
  {
    name: 'Next after a character reply adds its turn after the assistant turn',
    messages: [{ role: 'user', text: 'Hi.' }, { role: 'character', text: '*She nods.*' }],
    options: { continueStory: true },
    turns: [{ role: 'user', content: 'Hi.' }, { role: 'assistant', content: '*She nods.*' }, CONTINUE_STORY],
  },
];

for (const row of TURN_SHAPES) {
  test(`turns: ${row.name}`, () => {
    const conversation = { messages: row.messages };
    const messages = buildFor({ name: 'Amber', greeting: GREETING }, conversation, row.options);
    assert.equal(messages[0].role, 'system');
    assert.deepEqual(messages.slice(1), row.turns);
  });
}

test('building the request leaves the stored messages as they were', () => {
  const stored = [{ role: 'character', text: '  Hi, stranger.  ', id: 'm1' }, { role: 'user', text: 'Hello!' }, { role: 'user', text: 'Hm?' }];
  const before = structuredClone(stored);
  buildFor({ name: 'Amber' }, { messages: stored }, { continueStory: true });
  assert.deepEqual(stored, before);
});

const SELECTION_CASES = [
  { name: 'input that is not a list', messages: 'Hi', budget: 100, expected: [] },
  { name: 'an empty list', messages: [], budget: 100, expected: [] },
  {
    name: 'entries that fit exactly, as fresh records of role and text',
    messages: [{ role: 'user', text: 'ab', id: 'm1' }, { role: 'character', text: 'cd', personaConsistencyWarnings: [] }],
    budget: 84,
    expected: [{ role: 'user', text: 'ab' }, { role: 'character', text: 'cd' }],
  },
  {
    name: 'one character over the budget leaves the older entry out',
    messages: [{ role: 'user', text: 'ab' }, { role: 'character', text: 'cd' }],
    budget: 83,
    expected: [{ role: 'character', text: 'cd' }],
  },
  {
    name: 'the first older entry that does not fit ends the walk, even before a small one',
    messages: [{ role: 'user', text: 'a' }, { role: 'character', text: 'x'.repeat(100) }, { role: 'user', text: 'b' }],
    budget: 100,
    expected: [{ role: 'user', text: 'b' }],
  },
  {
    name: 'empty and missing texts cost 40 each',
    messages: [{ role: 'user', text: '' }, { role: 'user' }, { role: 'character', text: null }],
    budget: 80,
    expected: [{ role: 'user', text: '' }, { role: 'character', text: '' }],
  },
  { name: 'a text that is not a string becomes its text form', messages: [{ role: 'user', text: 42 }], budget: 100, expected: [{ role: 'user', text: '42' }] },
  {
    name: 'lengths count UTF-16 code units',
    messages: [{ role: 'user', text: '\u{1F600}\u{1F600}' }, { role: 'user', text: '\u{1F600}' }],
    budget: 85,
    expected: [{ role: 'user', text: '\u{1F600}' }],
  },
  {
    name: 'a newest message of 5000 under a budget of 1000 is cut to 960, and older ones go',
    messages: [{ role: 'user', text: 'old' }, { role: 'character', text: 'a'.repeat(2000) + 'b'.repeat(1000) + 'c'.repeat(2000) }],
    budget: 1000,
    expected: [{ role: 'character', text: 'a'.repeat(645) + MARKER + 'c'.repeat(276) }],
  },
  {
    name: 'a newest message under a budget below its overhead is cut to one character, the marker alone',
    messages: [{ role: 'user', text: 'hello world' }],
    budget: 30,
    expected: [{ role: 'user', text: MARKER }],
  },
];

for (const row of SELECTION_CASES) {
  test(`newest within budget: ${row.name}`, () => {
    assert.deepEqual(selectNewestMessagesWithinCharacterBudget(row.messages, row.budget), row.expected);
  });
}

const CROP_CASES = [
  { name: 'a text shorter than the budget', text: 'short', budget: 10, expected: 'short' },
  { name: 'a text exactly as long as the budget', text: 'x'.repeat(50), budget: 50, expected: 'x'.repeat(50) },
  { name: 'seven tenths before the marker, rounded up, the rest after it', text: 'a'.repeat(40) + 'z'.repeat(40), budget: 49, expected: 'a'.repeat(7) + MARKER + 'z'.repeat(3) },
  { name: 'nothing after the marker when the tail is empty', text: 'abcdefghijklmnopqrstuvwxyz'.repeat(3), budget: 42, expected: 'abc' + MARKER },
  { name: 'a budget of 40 keeps one character', text: 'q'.repeat(60), budget: 40, expected: 'q' + MARKER },
  { name: 'a budget of 39 is the marker alone', text: 'q'.repeat(60), budget: 39, expected: MARKER },
  { name: 'below 39 the marker alone is longer than the budget', text: 'q'.repeat(60), budget: 10, expected: MARKER },
  {
    name: 'a cut never splits a surrogate pair',
    text: '\u{1F600}'.repeat(50),
    budget: 49,
    expected: '\u{1F600}'.repeat(3) + MARKER + '\u{1F600}',
  },
];

for (const row of CROP_CASES) {
  test(`crop: ${row.name}`, () => {
    assert.equal(cropMessageForContext(row.text, row.budget), row.expected);
  });
}

const EARLIER_CONTEXT = '## Earlier Story Context\nThe following was a prior response from {{char}}. Treat it as established scene history, not dialogue or an action from {{user}}.\n\n';
const TEMPLATE_SAFE_CASES = [
  { name: 'input that is not a list', messages: null, expected: [] },
  {
    name: 'user and character messages become user and assistant turns, trimmed',
    messages: [{ role: 'user', text: '  Hi.\n' }, { role: 'character', text: '\t*Nods.* ' }],
    expected: [{ role: 'user', text: 'Hi.' }, { role: 'assistant', text: '*Nods.*' }],
  },
  {
    name: 'a leading character message is reframed, and a user message after it joins that turn',
    messages: [{ role: 'character', text: 'Welcome.' }, { role: 'user', text: 'Thanks.' }, { role: 'character', text: 'Sit.' }],
    expected: [
      { role: 'user', text: EARLIER_CONTEXT + 'Welcome.\n\n[{{user}} continued]\nThanks.' },
      { role: 'assistant', text: 'Sit.' },
    ],
  },
  {
    name: 'character messages in a row join one assistant turn',
    messages: [{ role: 'user', text: 'Hi.' }, { role: 'character', text: 'A.' }, { role: 'character', text: 'B.' }, { role: 'character', text: 'C.' }],
    expected: [{ role: 'user', text: 'Hi.' }, { role: 'assistant', text: 'A.\n\n[{{char}} continued]\nB.\n\n[{{char}} continued]\nC.' }],
  },
  {
    name: 'empty messages are skipped, so the ones around them join',
    messages: [{ role: 'user', text: 'One.' }, { role: 'character', text: ' \n ' }, { role: 'character' }, { role: 'user', text: 'Two.' }],
    expected: [{ role: 'user', text: 'One.\n\n[{{user}} continued]\nTwo.' }],
  },
  {
    name: 'any role other than character is a user turn',
    messages: [{ role: 'narrator', text: 'Dusk.' }, { text: 'Hi.' }],
    expected: [{ role: 'user', text: 'Dusk.\n\n[{{user}} continued]\nHi.' }],
  },
];

for (const row of TEMPLATE_SAFE_CASES) {
  test(`template-safe turns: ${row.name}`, () => {
    const before = structuredClone(row.messages);
    assert.deepEqual(buildTemplateSafeChatMessages(row.messages), row.expected);
    assert.deepEqual(row.messages, before);
  });
}

const RECENT_CASES = [
  {
    name: 'the unchanged greeting at the start is left out, compared trimmed',
    character: { greeting: '  Hello there. ' },
    messages: [{ role: 'character', text: 'Hello there.\n' }, { role: 'user', text: 'Hi.' }],
    budget: 8000,
    expected: [{ role: 'user', text: 'Hi.' }],
  },
  {
    name: 'a first message that differs from the greeting stays',
    character: { greeting: 'Hello there.' },
    messages: [{ role: 'character', text: 'Hello, there.' }, { role: 'user', text: 'Hi.' }],
    budget: 8000,
    expected: [{ role: 'character', text: 'Hello, there.' }, { role: 'user', text: 'Hi.' }],
  },
  {
    name: 'only the first message is compared',
    character: { greeting: 'Hello there.' },
    messages: [{ role: 'user', text: 'Hi.' }, { role: 'character', text: 'Hello there.' }],
    budget: 8000,
    expected: [{ role: 'user', text: 'Hi.' }, { role: 'character', text: 'Hello there.' }],
  },
  {
    name: 'a user message equal to the greeting is not the greeting',
    character: { greeting: 'Hello there.' },
    messages: [{ role: 'user', text: 'Hello there.' }],
    budget: 8000,
    expected: [{ role: 'user', text: 'Hello there.' }],
  },
  {
    name: 'a blank greeting drops nothing',
    character: { greeting: '   ' },
    messages: [{ role: 'character', text: '' }, { role: 'user', text: 'Hi.' }],
    budget: 8000,
    expected: [{ role: 'character', text: '' }, { role: 'user', text: 'Hi.' }],
  },
  {
    name: 'the budget applies after the greeting is dropped',
    character: { greeting: 'Hello there.' },
    messages: [{ role: 'character', text: 'Hello there.' }, { role: 'user', text: 'x'.repeat(60) }, { role: 'character', text: 'y'.repeat(60) }],
    budget: 200,
    expected: [{ role: 'user', text: 'x'.repeat(60) }, { role: 'character', text: 'y'.repeat(60) }],
  },
  { name: 'a conversation without messages', character: { greeting: 'Hello there.' }, messages: undefined, budget: 8000, expected: [] },
];

for (const row of RECENT_CASES) {
  test(`recent history: ${row.name}`, () => {
    const conversation = { messages: row.messages };
    assert.deepEqual(getRecentChatMessagesForPrompt(row.character, conversation, row.budget), row.expected);
  });
}
