// The Memory Log: when an automatic update is due, how an answer is cleaned, trimmed and
// appended without touching the existing log, the request sent to the model, and the
// update runs with a stubbed desktop bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { golden } from './support/golden.js';
import {
  appendMemoryLogAddition,
  buildMemoryLogAdditionMessages,
  getMemoryLogAdditionCapacity,
  normalizeMemoryLogAddition,
  shouldUpdateMemoryLog,
  trimMemoryLogAdditionToFit,
} from '../../ui/desktop/scripts/chat/memory-log.js';
import { personas, setCharacters, setPersonas } from '../../ui/desktop/scripts/library/library-state.js';
import { recordRedraws } from './support/redraws.js';
import { copy, settle } from './support/waits.js';

const FULL_MESSAGE =
  'The Memory Log is full. Edit or shorten it before adding more entries so Mirrowvale does not overwrite your existing Memory Log.';
const WARNING = 'Mirrowvale could not update the Memory Log.';
const NATIVE_ERROR = 'Mirrowvale could not reach the local AI model: connection refused';

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

// The greeting followed by `count` messages that alternate between the user and the
// character.
function chatMessages(count) {
  const messages = [{ role: 'character', text: 'Hello there.' }];
  for (let number = 1; number <= count; number += 1) {
    messages.push({ role: number % 2 === 1 ? 'user' : 'character', text: `Message ${number}` });
  }
  return messages;
}

function conversationRecord(fields) {
  return {
    id: 'chat-a',
    title: 'Chat 1',
    messages: chatMessages(10),
    modelId: 'wild',
    reasoningEnabled: 'on',
    personaId: '',
    scenarioId: '',
    pinnedMemories: '',
    memoryLog: '',
    lastMemoryLogUpdateAtMessageCount: 1,
    ...fields,
  };
}

// Opening and leaving the chat page hands the AI runtime between Chat and Image Studio.
const AI_SURFACE_STOPS = ['stop_image_studio_runtime', 'stop_local_chat_model'];

// The chat page of character 0 ("Rose"), shown unless `chatShowing` is false, with a
// bridge that saves and answers model requests through `memory.respond`. Alerts are
// recorded instead of shown, and so is every redraw from here on.
async function openMemoryLogPage(conversationFields = {}, otherConversations = [], { chatShowing = true } = {}) {
  const memory = {
    requests: [],
    saves: 0,
    alerts: [],
    respond: () => ({ content: '- Rose found the silver key.' }),
  };
  const stops = Object.fromEntries(AI_SURFACE_STOPS.map((command) => [command, null]));
  const bridge = fakeBridge({
    ...stops,
    save_app_data: () => {
      memory.saves += 1;
      return null;
    },
    send_to_local_model: (args) => {
      memory.requests.push(copy(args.request));
      return memory.respond(args.request);
    },
  });
  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.alert = (text) => memory.alerts.push(String(text));
    },
  });
  page.setCharacters([{ name: 'Rose', greeting: 'Hello there.' }]);
  page.setChats([{ activeChatId: 'chat-a', conversations: copy([conversationRecord(conversationFields), ...otherConversations]) }]);
  page.openDesktopStorageSaveQueue();
  if (chatShowing) page.showChat(0);
  memory.page = page;
  memory.redraws = recordRedraws(page);
  memory.stored = (id = 'chat-a') => copy(page.chats[0].conversations.find((entry) => entry.id === id));
  memory.isUpdating = (id = 'chat-a') => page.updatingMemoryConversationIds.has(id);
  memory.updateMode = (id = 'chat-a') => page.memoryLogUpdateModeByConversationId.get(id);
  return memory;
}

// The console warnings of the test, recorded instead of printed.
function recordWarnings(t) {
  const warn = t.mock.method(console, 'warn', () => {});
  return {
    read: () => warn.mock.calls.map((call) => call.arguments.map(String)),
    clear: () => warn.mock.resetCalls(),
  };
}

const DUE = [
  ['10 new messages', { messages: chatMessages(10), lastMemoryLogUpdateAtMessageCount: 1 }, true],
  ['9 new messages', { messages: chatMessages(9), lastMemoryLogUpdateAtMessageCount: 1 }, false],
  ['counter at 0 with 10 messages', { messages: chatMessages(9), lastMemoryLogUpdateAtMessageCount: 0 }, true],
  ['missing counter', { messages: chatMessages(30) }, false],
  ['counter that is not a number', { messages: chatMessages(30), lastMemoryLogUpdateAtMessageCount: 'soon' }, false],
  ['fractional counter is floored', { messages: chatMessages(10), lastMemoryLogUpdateAtMessageCount: 1.9 }, true],
  ['negative counter counts as 0', { messages: chatMessages(9), lastMemoryLogUpdateAtMessageCount: -5 }, true],
  ['numeric text counter', { messages: chatMessages(10), lastMemoryLogUpdateAtMessageCount: '1' }, true],
  ['no message list', { lastMemoryLogUpdateAtMessageCount: 0 }, false],
];

for (const [name, conversation, expected] of DUE) {
  test(`shouldUpdateMemoryLog: due after 10 messages since the stored counter: ${name}`, () => {
    assert.equal(shouldUpdateMemoryLog(conversation), expected, name);
  });
}

const CAPACITIES = [
  ['empty log', '', 6000],
  ['missing log', undefined, 6000],
  ['only whitespace needs no separator', ' \n\t ', 6000 - 4],
  ['log ending in a line feed needs one more', 'a\n', 6000 - 2 - 1],
  ['log ending in a carriage return', 'a\r', 6000 - 2 - 1],
  ['log without a final line break needs a blank line', 'abc', 6000 - 3 - 2],
  ['5,958 characters leave exactly 40', 'x'.repeat(5958), 40],
  ['5,959 characters leave 39', 'x'.repeat(5959), 39],
  ['a log over the limit leaves none', 'x'.repeat(6100), 0],
];

for (const [name, log, expected] of CAPACITIES) {
  test(`getMemoryLogAdditionCapacity: the free space after the separator an addition needs: ${name}`, () => {
    assert.equal(getMemoryLogAdditionCapacity(log), expected, name);
  });
}

const NORMALIZED = [
  ['bullet with no new events and a period', '- No new events.', ''],
  ['capitals', 'NOTHING NEW TO ADD', ''],
  ['nothing new', 'Nothing new', ''],
  ['asterisk bullet, no new important facts', '*   no new important facts.', ''],
  ['no new memory', 'No new memory', ''],
  ['no significant new event', '  No significant new event.  ', ''],
  ['no new fact', 'no new fact', ''],
  ['empty answer', '   ', ''],
  ['missing answer', undefined, ''],
  ['two periods are an entry', 'No new events..', 'No new events..'],
  ['double space between words is an entry', 'No  new events', 'No  new events'],
  ['more words after the sentence', 'No new events today.', 'No new events today.'],
  ['no significant new important facts is not one of the forms', 'No significant new important facts', 'No significant new important facts'],
  ['a real bullet is trimmed only at its ends', '\n  - Rose lost her map.\n\n  - It rained.  \n', '- Rose lost her map.\n\n  - It rained.'],
];

for (const [name, answer, expected] of NORMALIZED) {
  test(`normalizeMemoryLogAddition: nothing-new answers become empty, others are trimmed: ${name}`, () => {
    assert.equal(normalizeMemoryLogAddition(answer), expected, name);
  });
}

const TRIMMED = [
  ['fits whole: inner blank lines and indentation stay', '- A\n\n   - B', 20, '- A\n\n   - B'],
  ['exactly the available length', '- A\n- B', 7, '- A\n- B'],
  ['leading lines that fit, trimmed, blank lines dropped', '  - One  \n\n- Two\n- Three', 11, '- One\n- Two'],
  ['line feed counted before each later line', '- One\n- Two', 10, '- One'],
  ['stops at the first line that does not fit', '- One\n- A long second line\n- 3', 12, '- One'],
  ['first line alone too long', '- A very long first line\n- B', 10, ''],
  ['nothing-new sentence', '- No new events.', 100, ''],
  ['available length 0', '- A', 0, ''],
  ['negative available length', '- A', -4, ''],
  ['missing available length', '- A', undefined, ''],
  ['outer whitespace trimmed before the fit test', '\n\n- A\n\n', 3, '- A'],
];

for (const [name, addition, available, expected] of TRIMMED) {
  test(`trimMemoryLogAdditionToFit: whole when it fits, else its leading whole lines: ${name}`, () => {
    assert.equal(trimMemoryLogAdditionToFit(addition, available), expected, name);
  });
}

const longAnswer = '- ' + 'a'.repeat(20) + '\n- ' + 'b'.repeat(20);
const APPENDED = [
  ['empty log takes the addition alone', '', '  - Rose left.  ', '- Rose left.'],
  ['log ending in a line break takes one more line feed', '- Old.\n', '- New.', '- Old.\n\n- New.'],
  ['other logs take a blank line', '- Old.', '- New.', '- Old.\n\n- New.'],
  ['whitespace-only log is kept as it is', '  \n', '- New.', '  \n- New.'],
  ['nothing new leaves the log', '- Old.', 'NOTHING NEW TO ADD', '- Old.'],
  ['no room leaves the log', 'x'.repeat(5999), '- New.', 'x'.repeat(5999)],
  ['a long answer keeps the lines that fit', 'x'.repeat(5960), longAnswer, 'x'.repeat(5960) + '\n\n- ' + 'a'.repeat(20)],
  ['a first line that does not fit adds nothing', 'x'.repeat(5980), longAnswer, 'x'.repeat(5980)],
];

for (const [name, log, addition, expected] of APPENDED) {
  test(`appendMemoryLogAddition: never changes the existing text: ${name}`, () => {
    assert.equal(appendMemoryLogAddition(log, addition), expected, name);
  });
}

// The two messages of a request, from the golden texts. `userResolution` is the system
// line that says who {{user}} is.
function expectedSystemMessage(character, userResolution, capacity) {
  return golden('memory-log-system', { character, userResolution, capacity });
}

function expectedUserMessage(memoryLog, pinnedMemories, personaLines, events) {
  return golden('memory-log-user', { memoryLog, pinnedMemories, persona: personaLines.join('\n'), events });
}

// A library with one persona, whose characters are given per case; both are set anew for
// every request, so no case sees another's library.
function buildRequest(characterList, conversation, messages) {
  setCharacters(copy(characterList));
  setPersonas([{ id: 'persona-ash', name: 'Ash', gender: 'custom', customGender: 'Nonbinary', pronouns: 'they/them', physicalDescription: '', personalityBackground: 'A ranger of the north.', extraDetails: '' }]);
  return copy(buildMemoryLogAdditionMessages(0, conversation, messages));
}

test('buildMemoryLogAdditionMessages: the request with a selected persona', () => {
  const conversation = { personaId: 'persona-ash', memoryLog: '  - Old fact.\n', pinnedMemories: '  Rose fears water.  ' };
  const messages = [
    { role: 'user', text: 'We should cross the river.' },
    { role: 'character', text: 'Not today.' },
  ];
  const request = buildRequest([{ name: 'Rose' }], conversation, messages);
  assert.deepEqual(request.map((message) => message.role), ['system', 'user']);
  assert.equal(
    request[0].content,
    expectedSystemMessage('Rose', 'Resolve {{user}} as the selected User Persona: Ash.', 6000 - 14 - 1)
  );
  assert.equal(
    request[1].content,
    expectedUserMessage(
      '- Old fact.',
      'Rose fears water.',
      [
        'Name: Ash',
        'Gender: Nonbinary',
        'Pronouns: they/them',
        'Physical Description: No physical description added.',
        'Personality / Background: A ranger of the north.',
        'Extra Details: No extra details added.',
      ],
      'Ash: We should cross the river.\n\nRose: Not today.'
    )
  );
});

test('buildMemoryLogAdditionMessages: the request without persona, name, log or events', () => {
  const request = buildRequest([{ name: '' }], { personaId: '', memoryLog: '', pinnedMemories: ' ' }, []);
  assert.equal(
    request[0].content,
    expectedSystemMessage(
      'Unnamed Character',
      'Resolve {{user}} as the person using Mirrowvale. No custom Persona is selected.',
      6000
    )
  );
  assert.equal(
    request[1].content,
    expectedUserMessage('No existing Memory Log.', 'No pinned memories.', ['No custom persona is selected.'], 'No new events.')
  );
});

test('buildMemoryLogAdditionMessages: a persona without a name and a user message without persona', () => {
  const named = buildRequest([{ name: 'Rose' }], { personaId: '' }, [{ role: 'user', text: 'Hi.' }]);
  assert.match(named[1].content, /\nUser: Hi\.\n/);
  personas.push({ id: 'persona-blank', name: '' });
  const request = copy(buildMemoryLogAdditionMessages(0, { personaId: 'persona-blank' }, [{ role: 'user', text: 'Hi.' }]));
  assert.match(request[0].content, /Resolve \{\{user\}\} as the selected User Persona: Unnamed Persona\./);
  assert.match(request[1].content, /\nName: Unnamed Persona\nGender: Not specified\nPronouns: No pronouns added\.\n/);
  assert.match(request[1].content, /\nUnnamed Persona: Hi\.\n/);
});

// The events of a request: the text between their heading and the closing line.
function eventsOf(request) {
  const content = request[1].content;
  const start = content.indexOf('## Chat Events To Consider For New Additions\n') + '## Chat Events To Consider For New Additions\n'.length;
  return content.slice(start, content.lastIndexOf('\n\nWrite only the new Memory Log bullet points now.'));
}

test('buildMemoryLogAdditionMessages: events are the newest within 12,000 characters, 40 more per message', () => {
  const message = (letter, length) => ({ role: 'user', text: letter.repeat(length) });
  const cases = [
    // 5,960 + 40 twice is exactly 12,000.
    ['two messages fill the budget exactly', [message('a', 10), message('b', 5960), message('c', 5960)], ['b', 'c']],
    ['one character more leaves the older out', [message('a', 10), message('b', 5961), message('c', 5960)], ['c']],
    ['older messages stop at the first that does not fit', [message('a', 10), message('b', 12000), message('c', 10)], ['c']],
  ];
  for (const [name, messages, letters] of cases) {
    const events = eventsOf(buildRequest([{ name: 'Rose' }], { personaId: '' }, messages)).split('\n\n');
    assert.deepEqual(events.map((event) => event.charAt('User: '.length)), letters, name);
  }

  const cropped = eventsOf(buildRequest([{ name: 'Rose' }], { personaId: '' }, [message('z', 20000)]));
  assert.ok(cropped.startsWith('User: zzz'));
  assert.match(cropped, /\[Earlier portion trimmed for context\]/);
  assert.equal(cropped.length - 'User: '.length, 12000 - 40, 'a newest message alone over the budget is cropped to its share');
});

const AUTOMATIC_UPDATES = [
  ['empty log', '', '- Rose found the silver key.', '- Rose found the silver key.'],
  ['log with text', '- Old fact.', '- Rose found the silver key.', '- Old fact.\n\n- Rose found the silver key.'],
  ['nothing new', '- Old fact.', '- No new events.', '- Old fact.'],
];

for (const [name, memoryLog, answer, expectedLog] of AUTOMATIC_UPDATES) {
  test(`an automatic update after 10 new messages appends the answer and moves the counter: ${name}`, async () => {
    const memory = await openMemoryLogPage({ memoryLog });
    memory.respond = () => ({ content: answer });
    await memory.page.updateMemoryLogIfNeeded(0, 'chat-a');
    await settle();

    assert.equal(memory.requests.length, 1, name);
    const request = memory.requests[0];
    assert.equal(request.temperature, 0.2, name);
    assert.equal(request.maxTokens, 350, name);
    assert.equal(request.modelId, 'wild', name);
    assert.equal(request.reasoningEnabled, true, name);
    const events = eventsOf(request.messages);
    assert.ok(events.startsWith('User: Message 1\n\n'), `${name}: the batch starts at the counter`);
    assert.ok(events.endsWith('Rose: Message 10'), name);

    const stored = memory.stored();
    assert.equal(stored.memoryLog, expectedLog, name);
    assert.equal(stored.lastMemoryLogUpdateAtMessageCount, 11, name);
    assert.equal(memory.isUpdating(), false, name);
    assert.equal(memory.updateMode(), undefined, name);
    assert.deepEqual(memory.redraws(), [0, 0], `${name}: the chat page is drawn as the update starts and as it ends`);
    assert.equal(memory.saves, 2, name);
    assert.deepEqual(memory.alerts, [], name);
  });
}

test('an automatic update that is not due asks nothing', async () => {
  const memory = await openMemoryLogPage({ messages: chatMessages(9) });
  await memory.page.updateMemoryLogIfNeeded(0, 'chat-a');
  assert.equal(memory.requests.length, 0);
  assert.deepEqual(memory.redraws(), []);
});

test('a manual update summarises the whole chat and leaves the counter', async () => {
  const memory = await openMemoryLogPage({ messages: chatMessages(4), lastMemoryLogUpdateAtMessageCount: 3 });
  await memory.page.updateMemoryLogManually(0, 'chat-a');
  assert.equal(memory.requests.length, 1);
  assert.ok(eventsOf(memory.requests[0].messages).startsWith('Rose: Hello there.\n\nUser: Message 1'));
  const stored = memory.stored();
  assert.equal(stored.memoryLog, '- Rose found the silver key.');
  assert.equal(stored.lastMemoryLogUpdateAtMessageCount, 3);
  assert.deepEqual(memory.alerts, []);
});

test('a manual update of a chat without messages still asks the model', async () => {
  const memory = await openMemoryLogPage({ messages: [], lastMemoryLogUpdateAtMessageCount: 0 });
  await memory.page.updateMemoryLogManually(0, 'chat-a');
  assert.equal(memory.requests.length, 1);
  assert.equal(eventsOf(memory.requests[0].messages), 'No new events.');
});

test('a manual update refused by the context gate alerts and shows the chat again', async () => {
  // Another page is showing, so only showing the chat, not a redraw of a showing chat page,
  // brings it into view.
  const memory = await openMemoryLogPage({ memoryLog: 'x'.repeat(6001) }, [], { chatShowing: false });
  await memory.page.updateMemoryLogManually(0, 'chat-a');
  assert.equal(memory.requests.length, 0);
  assert.equal(memory.alerts.length, 1);
  assert.ok(
    memory.alerts[0].startsWith('Mirrowvale cannot update the Memory Log until the context is within its limits.\n\nMemory Log is 6,001'),
    memory.alerts[0]
  );
  assert.deepEqual(memory.redraws(), [0]);
});

const FULL_LOGS = [
  // 6000 - 5959 - 2 leaves 39 characters.
  { mode: 'automatic', alerts: [], counter: 11, redraws: [0], saves: 1 },
  { mode: 'manual', alerts: [FULL_MESSAGE], counter: 1, redraws: [], saves: 0 },
];

for (const expected of FULL_LOGS) {
  test(`a full log is never sent to the model: ${expected.mode}`, async () => {
    const memory = await openMemoryLogPage({ memoryLog: 'x'.repeat(5959) });
    await memory.page.runMemoryLogUpdate(0, 'chat-a', expected.mode);
    await settle();
    assert.equal(memory.requests.length, 0, expected.mode);
    assert.deepEqual(memory.alerts, expected.alerts, expected.mode);
    const stored = memory.stored();
    assert.equal(stored.memoryLog, 'x'.repeat(5959), expected.mode);
    assert.equal(stored.lastMemoryLogUpdateAtMessageCount, expected.counter, expected.mode);
    assert.deepEqual(memory.redraws(), expected.redraws, expected.mode);
    assert.equal(memory.saves, expected.saves, expected.mode);
  });
}

test('a log of 5,958 characters still has room for an update', async () => {
  const memory = await openMemoryLogPage({ memoryLog: 'x'.repeat(5958) });
  memory.respond = () => ({ content: '- A short fact that is far too long to fit.' });
  await memory.page.updateMemoryLogIfNeeded(0, 'chat-a');
  assert.equal(memory.requests.length, 1);
  assert.match(memory.requests[0].messages[0].content, /The available space for new additions is 40 characters\./);
  const stored = memory.stored();
  assert.equal(stored.memoryLog, 'x'.repeat(5958), 'a first line that does not fit adds nothing');
  assert.equal(stored.lastMemoryLogUpdateAtMessageCount, 11);
});

const FAILED_REQUESTS = [
  { mode: 'automatic', alerts: [] },
  { mode: 'manual', alerts: ['Mirrowvale could not add to the Memory Log.\n\n' + NATIVE_ERROR] },
];

for (const expected of FAILED_REQUESTS) {
  test(`a failed request is logged, alerted only when manual, and leaves log and counter: ${expected.mode}`, async (t) => {
    const warnings = recordWarnings(t);
    warnings.clear();
    const memory = await openMemoryLogPage({ memoryLog: '- Old fact.' });
    memory.respond = () => Promise.reject(NATIVE_ERROR);
    await memory.page.runMemoryLogUpdate(0, 'chat-a', expected.mode);
    await settle();
    assert.deepEqual(warnings.read(), [[WARNING, NATIVE_ERROR]], expected.mode);
    assert.deepEqual(memory.alerts, expected.alerts, expected.mode);
    const stored = memory.stored();
    assert.equal(stored.memoryLog, '- Old fact.', expected.mode);
    assert.equal(stored.lastMemoryLogUpdateAtMessageCount, 1, expected.mode);
    assert.equal(memory.isUpdating(), false, expected.mode);
    assert.deepEqual(memory.redraws(), [0, 0], expected.mode);
    assert.equal(memory.saves, 2, expected.mode);
  });
}

const BUSY_UPDATES = [
  ['automatic', (memory) => memory.page.updateMemoryLogIfNeeded(0, 'chat-a'), 'automatic'],
  ['manual', (memory) => memory.page.updateMemoryLogManually(0, 'chat-a'), 'manual'],
];

for (const [name, start, mode] of BUSY_UPDATES) {
  test(`an update is busy while it waits, and a second trigger meanwhile does nothing: ${name}`, async () => {
    const memory = await openMemoryLogPage();
    const answer = deferred();
    memory.respond = () => answer.promise;
    const run = start(memory);
    assert.equal(memory.isUpdating(), true, name);
    assert.equal(memory.updateMode(), mode, name);
    assert.deepEqual(memory.redraws(), [0], name);

    await memory.page.updateMemoryLogIfNeeded(0, 'chat-a');
    await memory.page.updateMemoryLogManually(0, 'chat-a');
    assert.equal(memory.requests.length, 1, `${name}: one request only`);

    answer.resolve({ content: '- Rose found the silver key.' });
    await run;
    assert.equal(memory.isUpdating(), false, name);
    assert.equal(memory.updateMode(), undefined, name);
    assert.equal(memory.stored().memoryLog, '- Rose found the silver key.', name);
  });
}

test('messages added while the model works belong to the next batch', async () => {
  const memory = await openMemoryLogPage();
  const answer = deferred();
  memory.respond = () => answer.promise;
  const run = memory.page.updateMemoryLogIfNeeded(0, 'chat-a');
  memory.page.chats[0].conversations[0].messages.push({ role: 'user', text: 'Later' }, { role: 'character', text: 'Reply' });
  answer.resolve({ content: '- Fact.' });
  await run;
  assert.equal(memory.stored().lastMemoryLogUpdateAtMessageCount, 11);
  assert.equal(memory.page.shouldUpdateMemoryLog(memory.stored()), false);
});

const DROPPED_ANSWERS = [
  {
    name: 'chat deleted',
    change(page) {
      page.chats[0].conversations = page.chats[0].conversations.filter((entry) => entry.id !== 'chat-a');
    },
    // The closing redraw shows the chat that is active now.
    redraws: [0, 0],
  },
  {
    name: 'character deleted',
    change(page) {
      page.characters.splice(0, 1);
      page.chats.splice(0, 1);
    },
    // The chat page of a character that is gone gives way to the Character Library.
    redraws: [0, 'character-library-page'],
  },
  {
    name: 'chat cleared',
    change(page) {
      page.chatClearCountsByConversationId.set('chat-a', (page.chatClearCountsByConversationId.get('chat-a') || 0) + 1);
      const cleared = page.chats[0].conversations.find((entry) => entry.id === 'chat-a');
      cleared.messages.splice(0, cleared.messages.length, { role: 'character', text: 'Hello there.' });
      cleared.memoryLog = '';
      cleared.lastMemoryLogUpdateAtMessageCount = 1;
    },
    stored: { memoryLog: '', lastMemoryLogUpdateAtMessageCount: 1 },
    redraws: [0, 0],
  },
];

for (const c of DROPPED_ANSWERS) {
  test(`an answer whose chat is gone or was cleared meanwhile is dropped: ${c.name}`, async (t) => {
    const warnings = recordWarnings(t);
    const otherChat = conversationRecord({ id: 'chat-b', title: 'Chat 2', memoryLog: '- Other.' });
    warnings.clear();
    const memory = await openMemoryLogPage({ memoryLog: '- Old fact.' }, [otherChat]);
    const answer = deferred();
    memory.respond = () => answer.promise;
    const run = memory.page.updateMemoryLogIfNeeded(0, 'chat-a');
    c.change(memory.page);
    answer.resolve({ content: '- Rose found the silver key.' });
    await run;
    await settle();

    if (c.stored) {
      const stored = memory.stored();
      assert.equal(stored.memoryLog, c.stored.memoryLog, c.name);
      assert.equal(stored.lastMemoryLogUpdateAtMessageCount, c.stored.lastMemoryLogUpdateAtMessageCount, c.name);
    }
    if (c.name === 'chat deleted') assert.equal(memory.stored('chat-b').memoryLog, '- Other.', c.name);
    assert.equal(memory.isUpdating(), false, c.name);
    assert.equal(memory.updateMode(), undefined, c.name);
    assert.deepEqual(memory.redraws(), c.redraws, c.name);
    assert.equal(memory.saves, 2, c.name);
    assert.deepEqual(warnings.read(), [], c.name);
  });
}
