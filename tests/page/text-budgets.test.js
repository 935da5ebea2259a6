// Character counts, the budget and limit checks with their messages, the context gate and
// the chat page's live counters and Send button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
// The budget functions, read by name from the tables below.
import * as budgets from '../../ui/desktop/scripts/chat/text-budgets.js';
import {
  setCharacters,
  setChats,
  setPersonas,
  setScenarios,
  setProfilePreferences,
} from '../../ui/desktop/scripts/library/library-state.js';
import { copy } from './support/waits.js';

const text = (length) => 'x'.repeat(length);

// Every expected message is written with English digit grouping.
const ENGLISH_GROUPING = new Intl.NumberFormat().format(40001) === '40,001';
const needsEnglish = { skip: ENGLISH_GROUPING ? false : 'the default locale does not group digits as English does' };

// Each table row: [name, argument, expected result].
function runTable(functionName, rows, options = {}) {
  for (const [name, argument, expected] of rows) {
    test(`${functionName}: ${name}`, options, () => {
      assert.deepEqual(budgets[functionName](argument), expected);
    });
  }
}

const FULL_CHARACTER = {
  name: 'Ava',
  physicalDescription: text(1500),
  personalityProfile: text(23500),
  scenario: text(8000),
  greeting: text(7000),
};

runTable('countCharacters', [
  ['absent', undefined, 0],
  ['null', null, 0],
  ['empty text', '', 0],
  ['blanks count', '  a  ', 5],
  ['an emoji is two code units', 'a😀', 3],
  ['a number counts its text form', 12345, 5],
]);

runTable('formatCharacterCount', [
  ['a limit', 40000, '40,000'],
  ['one over', 40001, '40,001'],
  ['below a thousand', 999, '999'],
  ['zero', 0, '0'],
  ['millions', 1234567, '1,234,567'],
  ['numeric text', '70000', '70,000'],
  ['a fraction is written whole', 1499.6, '1,500'],
  ['not a number', undefined, '0'],
], needsEnglish);

runTable('characterFieldLabel', [
  ['physical description', 'physicalDescription', 'Physical Description'],
  ['personality profile', 'personalityProfile', 'Personality Profile'],
  ['scenario', 'scenario', 'Scenario'],
  ['greeting', 'greeting', 'Greeting'],
  ['extra details', 'extraDetails', 'Extra Details'],
  ['an unknown key is its own label', 'tags', 'tags'],
  ['an inherited property name is its own label', 'constructor', 'constructor'],
]);

const EMPTY_FIELD_COUNTS = { physicalDescription: 0, personalityProfile: 0, scenario: 0, greeting: 0 };

runTable('getCharacterAiBudget', [
  ['every field at its limit', FULL_CHARACTER, {
    fieldCounts: { physicalDescription: 1500, personalityProfile: 23500, scenario: 8000, greeting: 7000 },
    total: 40000, totalLimit: 40000, fieldProblems: [], isValid: true,
  }],
  ['one more character in one field', { ...FULL_CHARACTER, greeting: text(7001) }, {
    fieldCounts: { physicalDescription: 1500, personalityProfile: 23500, scenario: 8000, greeting: 7001 },
    total: 40001, totalLimit: 40000, fieldProblems: [{ field: 'greeting', count: 7001, limit: 7000 }], isValid: false,
  }],
  ['fields over in field order, outside fields not counted', {
    greeting: text(7001), physicalDescription: text(1501), name: text(50000), tags: ['a'],
    publicDescription: text(3000), extraDetails: text(200000),
  }, {
    fieldCounts: { physicalDescription: 1501, personalityProfile: 0, scenario: 0, greeting: 7001 },
    total: 8502, totalLimit: 40000,
    fieldProblems: [
      { field: 'physicalDescription', count: 1501, limit: 1500 },
      { field: 'greeting', count: 7001, limit: 7000 },
    ],
    isValid: false,
  }],
  ['an absent character counts as empty', null, {
    fieldCounts: EMPTY_FIELD_COUNTS, total: 0, totalLimit: 40000, fieldProblems: [], isValid: true,
  }],
]);

test('getPublicDescriptionValidation, getExtraDetailsRagValidation, getScenarioDetailsValidation: limits', () => {
  const rows = [
    ['getPublicDescriptionValidation', { publicDescription: text(2000) }, { count: 2000, limit: 2000, isValid: true }],
    ['getPublicDescriptionValidation', { publicDescription: text(2001) }, { count: 2001, limit: 2000, isValid: false }],
    ['getPublicDescriptionValidation', undefined, { count: 0, limit: 2000, isValid: true }],
    ['getExtraDetailsRagValidation', { extraDetails: text(150000) }, { count: 150000, limit: 150000, isValid: true }],
    ['getExtraDetailsRagValidation', { extraDetails: text(150001) }, { count: 150001, limit: 150000, isValid: false }],
    ['getScenarioDetailsValidation', { name: 'Harbour', details: text(8000) }, { count: 8000, limit: 8000, isValid: true }],
    ['getScenarioDetailsValidation', { details: text(8001) }, { count: 8001, limit: 8000, isValid: false }],
  ];
  for (const [functionName, record, expected] of rows) {
    assert.deepEqual(budgets[functionName](record), expected, `${functionName}(${JSON.stringify(expected)})`);
  }
});

runTable('getPersonaAiBudget', [
  ['no gender adds "Not specified"', { name: 'Rin' }, { total: 16, totalLimit: 8000, isValid: true }],
  ['an empty custom gender adds "Custom gender not specified"', { gender: 'custom', customGender: '' },
    { total: 27, totalLimit: 8000, isValid: true }],
  ['a custom gender counts its text', { gender: 'custom', customGender: 'Nonbinary' },
    { total: 9, totalLimit: 8000, isValid: true }],
  ['every counted field', {
    name: 'Rin', gender: 'female', pronouns: 'she/her', physicalDescription: 'tall',
    personalityBackground: 'calm', extraDetails: 'likes tea', imageData: text(9000),
  }, { total: 3 + 6 + 7 + 4 + 4 + 9, totalLimit: 8000, isValid: true }],
  ['exactly at the limit', { gender: 'male', personalityBackground: text(7996) }, { total: 8000, totalLimit: 8000, isValid: true }],
  ['one over the limit', { gender: 'male', personalityBackground: text(7997) }, { total: 8001, totalLimit: 8000, isValid: false }],
]);

runTable('getConversationMemoryBudget', [
  ['stored texts untrimmed, a switched-off Story Note included', {
    storyNoteEnabled: false, storyNote: text(3001), pinnedMemories: '  pinned  ', memoryLog: 'log',
  }, { storyNote: 3001, pinnedMemories: 10, memoryLog: 3, canonLocks: 0, sceneCast: 0 }],
  ['normalised Canon Locks and Scene Cast', {
    canonLocks: [{ text: '  The gate is iron.  ' }, { text: '' }, { text: 'Rin is a healer.' }],
    sceneCast: [{ name: 'Mara', notes: 'the innkeeper' }, { name: '', notes: 'dropped' }],
  }, { storyNote: 0, pinnedMemories: 0, memoryLog: 0, canonLocks: 17 + 16, sceneCast: 4 + 13 }],
  ['entries past the totals are skipped by the normalisers', {
    canonLocks: Array.from({ length: 13 }, () => ({ text: text(500) })),
    sceneCast: Array.from({ length: 11 }, () => ({ name: 'N', notes: text(499) })),
  }, { storyNote: 0, pinnedMemories: 0, memoryLog: 0, canonLocks: 6000, sceneCast: 5000 }],
  ['no conversation', null, { storyNote: 0, pinnedMemories: 0, memoryLog: 0, canonLocks: 0, sceneCast: 0 }],
]);

runTable('getCharacterBudgetProblemMessage', [
  ['one field over the limit', budgets.getCharacterAiBudget({ ...FULL_CHARACTER, physicalDescription: text(1501) }),
    'Physical Description is 1,501 / 1,500 characters. Character Profile Total is 40,001 / 40,000 characters.'],
  ['a field over while the total is within it', budgets.getCharacterAiBudget({ greeting: text(7001) }),
    'Greeting is 7,001 / 7,000 characters.'],
  ['several fields in field order', budgets.getCharacterAiBudget({ greeting: text(7001), personalityProfile: text(23600) }),
    'Personality Profile is 23,600 / 23,500 characters. Greeting is 7,001 / 7,000 characters.'],
], needsEnglish);

runTable('getPersonaBudgetProblemMessage', [
  ['over the limit', { total: 8001, totalLimit: 8000, isValid: false }, 'Persona Total is 8,001 / 8,000 characters.'],
], needsEnglish);

runTable('getScenarioDetailsProblemMessage', [
  ['over the limit', { count: 8001, limit: 8000, isValid: false }, 'Scenario Details are 8,001 / 8,000 characters.'],
], needsEnglish);

runTable('getPublicDescriptionProblemMessage', [
  ['over the limit', { count: 2001, limit: 2000, isValid: false }, 'Public Description is 2,001 / 2,000 characters.'],
], needsEnglish);

runTable('getExtraDetailsRagProblemMessage', [
  ['over the limit', { count: 150001, limit: 150000, isValid: false },
    'Extra Details is 150,001 / 150,000 characters. Extra Details is retrieved as extended knowledge and does not ' +
    'count toward the Character AI Budget.'],
], needsEnglish);

const MODE_ADVICE = 'Switch to Default Mode or reduce the selected character, scenario, persona, lorebook, or story memory.';

// Puts one character and the given personas, scenarios and context mode in the library,
// then runs the gate for that character and the conversation. Every case sets the whole
// library the gate reads, so the cases share this file's modules without leaking.
function runGate({ character = {}, conversation = {}, personas = [], scenarios = [], contextMode = 'default' }) {
  setCharacters([copy(character)]);
  setChats([]);
  setPersonas(copy(personas));
  setScenarios(copy(scenarios));
  setProfilePreferences({ contextMode });
  return budgets.getConversationContextValidation(0, copy(conversation));
}

const GATE_CASES = [
  ['a character at its limits passes in Default Mode', { character: FULL_CHARACTER }, []],
  ['Performance Mode passes a character total of 17000', {
    character: { personalityProfile: text(17000) }, contextMode: 'performance',
  }, []],
  ['Performance Mode stops a character total of 17001', {
    character: { personalityProfile: text(17001) }, contextMode: 'performance',
  }, [`Performance Mode \u2014 16K Context AI Budget is approximately 35,001 / 35,000 characters. ${MODE_ADVICE}`]],
  ['an estimate equal to the Default Mode budget passes', {
    character: FULL_CHARACTER,
    conversation: { storyNote: text(3000), pinnedMemories: text(3000), memoryLog: text(6000) },
  }, []],
  ['Canon Locks count toward the estimate', {
    character: FULL_CHARACTER,
    conversation: {
      storyNote: text(3000), pinnedMemories: text(3000), memoryLog: text(6000), canonLocks: [{ text: 'x' }],
    },
  }, [`Default Mode \u2014 32K Context AI Budget is approximately 70,001 / 70,000 characters. ${MODE_ADVICE}`]],
  ['Scene Cast counts toward the estimate', {
    character: { personalityProfile: text(16990) }, contextMode: 'performance',
    conversation: { sceneCast: [{ name: 'Mara', notes: 'innkeeper' }] },
  }, [`Performance Mode \u2014 16K Context AI Budget is approximately 35,003 / 35,000 characters. ${MODE_ADVICE}`]],
  ['a selected persona counts its total', {
    character: { personalityProfile: text(16988) }, contextMode: 'performance',
    personas: [{ id: 'persona-1', name: '' }], conversation: { personaId: 'persona-1' },
  }, [`Performance Mode \u2014 16K Context AI Budget is approximately 35,001 / 35,000 characters. ${MODE_ADVICE}`]],
  ['custom scenario details count beside the character\'s own scenario', {
    character: { scenario: text(8000), personalityProfile: text(2000) }, contextMode: 'performance',
    scenarios: [{ id: 'scenario-1', name: 'Harbour', details: text(7001) }], conversation: { scenarioId: 'scenario-1' },
  }, [`Performance Mode \u2014 16K Context AI Budget is approximately 35,001 / 35,000 characters. ${MODE_ADVICE}`]],
  ['a deleted persona and scenario count nothing and raise nothing', {
    character: { personalityProfile: text(17000) }, contextMode: 'performance',
    conversation: { personaId: 'persona-gone', scenarioId: 'scenario-gone' },
  }, []],
  ['a Story Note over its limit stops the chat while switched off', {
    conversation: { storyNoteEnabled: false, storyNote: text(3001) },
  }, ['Story Note is 3,001 / 3,000 characters.']],
  ['every issue together, in order', {
    character: { ...FULL_CHARACTER, scenario: text(8001) },
    personas: [{ id: 'persona-1', gender: 'male', personalityBackground: text(7997) }],
    scenarios: [{ id: 'scenario-1', details: text(8001) }],
    conversation: {
      personaId: 'persona-1', scenarioId: 'scenario-1',
      storyNote: text(3001), pinnedMemories: text(3001), memoryLog: text(6001),
    },
  }, [
    'Character profile: Scenario is 8,001 / 8,000 characters. Character Profile Total is 40,001 / 40,000 characters.',
    'Selected persona: Persona Total is 8,001 / 8,000 characters.',
    'Selected custom scenario: Scenario Details are 8,001 / 8,000 characters.',
    'Story Note is 3,001 / 3,000 characters.',
    'Pinned Memories are 3,001 / 3,000 characters.',
    'Memory Log is 6,001 / 6,000 characters.',
    `Default Mode \u2014 32K Context AI Budget is approximately 86,006 / 70,000 characters. ${MODE_ADVICE}`,
  ]],
];

for (const [name, setup, issues] of GATE_CASES) {
  test(`getConversationContextValidation: ${name}`, needsEnglish, () => {
    assert.deepEqual(runGate(setup), { isValid: issues.length === 0, issues });
  });
}

// A chat page holding the elements that the counters refresh, for one character with one
// conversation.
async function loadChatPage(conversation, { warning = true } = {}) {
  const page = await loadPage();
  page.document.body.innerHTML = `
    <p id="storyNoteCounter"></p><p id="pinnedMemoriesCounter"></p><p id="memoryLogCounter"></p>
    ${warning ? '<div id="contextLimitWarning">stale</div>' : ''}
    <button id="sendChatButton" disabled>Send</button>`;
  page.setCharacters([{ name: 'Ava', greeting: 'Hello.' }]);
  page.setChats([{ activeChatId: 'chat-1', conversations: [copy({ id: 'chat-1', ...conversation })] }]);
  const element = (id) => page.document.getElementById(id);
  const refresh = () => page.updateChatMemoryCounters(0, 'chat-1');
  return { page, element, refresh };
}

test('updateChatMemoryCounters: a valid context fills the counters, hides the warning and enables Send', needsEnglish, async () => {
  const { element, refresh } = await loadChatPage({ storyNote: 'note', pinnedMemories: text(3000), memoryLog: text(1234) });
  refresh();
  assert.equal(element('storyNoteCounter').textContent, '4 / 3,000 characters');
  assert.equal(element('pinnedMemoriesCounter').textContent, '3,000 / 3,000 characters');
  assert.equal(element('memoryLogCounter').textContent, '1,234 / 6,000 characters');
  assert.equal(element('pinnedMemoriesCounter').classList.contains('is-over-limit'), false);
  assert.equal(element('contextLimitWarning').hidden, true);
  assert.equal(element('contextLimitWarning').textContent, '');
  assert.equal(element('sendChatButton').disabled, false);
});

test('updateChatMemoryCounters: an invalid context shows the warning and keeps Send disabled while typing', needsEnglish, async () => {
  const { page, element, refresh } = await loadChatPage({ memoryLog: text(6001), pinnedMemories: text(3001) });
  refresh();
  assert.equal(element('memoryLogCounter').textContent, '6,001 / 6,000 characters');
  assert.equal(element('memoryLogCounter').classList.contains('is-over-limit'), true);
  assert.equal(element('contextLimitWarning').hidden, false);
  assert.equal(
    element('contextLimitWarning').textContent,
    "AI chat is paused until this context is within Mirrowvale's limits. " +
      'Pinned Memories are 3,001 / 3,000 characters. Memory Log is 6,001 / 6,000 characters.'
  );
  assert.equal(element('sendChatButton').disabled, true);

  // Two keystrokes that still leave the Memory Log over its limit.
  for (const memoryLog of [text(6002), text(6001)]) {
    page.chats[0].conversations[0].memoryLog = memoryLog;
    refresh();
    assert.equal(element('sendChatButton').disabled, true);
  }
});

test('updateChatMemoryCounters: bringing the context back within its limits enables Send again', async () => {
  const { page, element, refresh } = await loadChatPage({ storyNote: text(3001) });
  refresh();
  assert.equal(element('sendChatButton').disabled, true);
  page.chats[0].conversations[0].storyNote = 'short';
  refresh();
  assert.equal(element('sendChatButton').disabled, false);
  assert.equal(element('contextLimitWarning').hidden, true);
});

test('updateChatMemoryCounters: Send stays disabled while this chat is generating or being edited', async () => {
  const rows = [
    ['generating', (page) => page.generatingConversationIds.add('chat-1'), true],
    ['another chat generating', (page) => page.generatingConversationIds.add('chat-2'), false],
    ['editor open in this chat', (page) => page.setEditingChatMessage({ conversationId: 'chat-1', messageIndex: 0 }), true],
    ['editor open in another chat', (page) => page.setEditingChatMessage({ conversationId: 'chat-2', messageIndex: 0 }), false],
  ];
  for (const [name, setState, disabled] of rows) {
    const { page, element, refresh } = await loadChatPage({});
    setState(page);
    refresh();
    assert.equal(element('sendChatButton').disabled, disabled, name);
  }
});

test('updateChatMemoryCounters: a page drawn without the warning only disables Send', async () => {
  const { page, element, refresh } = await loadChatPage({ storyNote: text(3001) }, { warning: false });
  refresh();
  assert.equal(page.document.getElementById('contextLimitWarning'), null);
  assert.equal(element('sendChatButton').disabled, true);
});
