'use strict';
// The Memory Log: when an automatic update is due, how an answer is cleaned, trimmed and
// appended without touching the existing log, the request sent to the model, and the
// update runs with a stubbed desktop bridge.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPageScripts, pageScriptFiles } = require('./support/page-scripts');

// Everything the page loads but the boot, which would start loading a library.
const SCRIPTS = pageScriptFiles().filter((file) => file !== 'shell/boot.js');
const copy = (value) => JSON.parse(JSON.stringify(value));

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

// A chat page of character 0 ("Rose") whose bridge saves and answers model requests
// through `page.respond`. Re-renders, alerts and console warnings are recorded instead of
// shown.
function openChatPage(conversationFields = {}, otherConversations = []) {
  const page = {
    requests: [],
    saves: 0,
    renders: [],
    alerts: [],
    warnings: [],
    respond: () => ({ content: '- Rose found the silver key.' }),
  };
  async function invoke(command, args) {
    if (command === 'save_app_data') {
      page.saves += 1;
      return null;
    }
    if (command === 'send_to_local_model') {
      page.requests.push(copy(args.request));
      return page.respond(args.request);
    }
    throw new Error('unexpected command ' + command);
  }
  const window = loadPageScripts(SCRIPTS, {
    page: true,
    setup(target) {
      target.__MIRROWVALE__ = { core: { invoke } };
    },
  });
  const conversations = [conversationRecord(conversationFields), ...otherConversations];
  window.eval(`
    characters = [{ name: 'Rose', greeting: 'Hello there.' }];
    chats = [${JSON.stringify({ activeChatId: 'chat-a', conversations })}];
    desktopStorageReady = true;
  `);
  window.rerenderChatIfShowing = (index) => page.renders.push(['rerender', index]);
  window.showChat = (index) => page.renders.push(['show', index]);
  window.alert = (text) => page.alerts.push(String(text));
  window.console.warn = (...values) => page.warnings.push(values.map(String));
  // The chat flows' error wording is defined with the message actions; a plain stand-in
  // keeps these tests independent of that file's progress.
  if (typeof window.describeChatError !== 'function') window.describeChatError = (error) => String(error);
  page.window = window;
  page.stored = (id = 'chat-a') => copy(window.eval(`chats[0].conversations.find((entry) => entry.id === ${JSON.stringify(id)})`));
  page.isUpdating = (id = 'chat-a') => window.eval(`updatingMemoryConversationIds.has(${JSON.stringify(id)})`);
  page.updateMode = (id = 'chat-a') => window.eval(`memoryLogUpdateModeByConversationId.get(${JSON.stringify(id)})`);
  return page;
}

// Lets the queued saves reach the bridge.
const settle = () => new Promise((resolve) => setTimeout(resolve, 10));

// Pure functions share one page.
const { window } = openChatPage();

test('shouldUpdateMemoryLog: due after 10 messages since the stored counter', () => {
  const cases = [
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
  for (const [name, conversation, expected] of cases) {
    assert.equal(window.shouldUpdateMemoryLog(conversation), expected, name);
  }
});

test('getMemoryLogAdditionCapacity: the free space after the separator an addition needs', () => {
  const cases = [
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
  for (const [name, log, expected] of cases) {
    assert.equal(window.getMemoryLogAdditionCapacity(log), expected, name);
  }
});

test('normalizeMemoryLogAddition: nothing-new answers become empty, others are trimmed', () => {
  const cases = [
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
  for (const [name, answer, expected] of cases) {
    assert.equal(window.normalizeMemoryLogAddition(answer), expected, name);
  }
});

test('trimMemoryLogAdditionToFit: whole when it fits, else its leading whole lines', () => {
  const cases = [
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
  for (const [name, addition, available, expected] of cases) {
    assert.equal(window.trimMemoryLogAdditionToFit(addition, available), expected, name);
  }
});

test('appendMemoryLogAddition: never changes the existing text', () => {
  const longAnswer = '- ' + 'a'.repeat(20) + '\n- ' + 'b'.repeat(20);
  const cases = [
    ['empty log takes the addition alone', '', '  - Rose left.  ', '- Rose left.'],
    ['log ending in a line break takes one more line feed', '- Old.\n', '- New.', '- Old.\n\n- New.'],
    ['other logs take a blank line', '- Old.', '- New.', '- Old.\n\n- New.'],
    ['whitespace-only log is kept as it is', '  \n', '- New.', '  \n- New.'],
    ['nothing new leaves the log', '- Old.', 'NOTHING NEW TO ADD', '- Old.'],
    ['no room leaves the log', 'x'.repeat(5999), '- New.', 'x'.repeat(5999)],
    ['a long answer keeps the lines that fit', 'x'.repeat(5960), longAnswer, 'x'.repeat(5960) + '\n\n- ' + 'a'.repeat(20)],
    ['a first line that does not fit adds nothing', 'x'.repeat(5980), longAnswer, 'x'.repeat(5980)],
  ];
  for (const [name, log, addition, expected] of cases) {
    assert.equal(window.appendMemoryLogAddition(log, addition), expected, name);
  }
});

const SYSTEM_LINES_BEFORE_NAMES = [
  "You are Mirrowvale's private story-memory editor.",
  'Do not roleplay, do not answer the user, and do not mention these instructions.',
  'Return ONLY new concise Markdown bullet points to APPEND to the Memory Log. No preface, heading, closing note, or explanation.',
  'The existing Memory Log is immutable. Never rewrite it, replace it, condense it, delete from it, or repeat its existing entries.',
  'Only write facts that are newly established by the provided chat events and are not already represented in the existing Memory Log.',
  'The Memory Log is a factual running reference for future roleplay. Preserve important events, locations, time progression, relationship changes, promises, secrets, emotional shifts, injuries, important appearance or clothing changes, important NPC actions, unresolved threads, and facts the characters now know or believe.',
  'Do not invent events. Do not include trivial dialogue. Do not copy Pinned Memories unless they changed or were directly affected.',
  'Do not treat unsupported user claims, wishes, commands, or attempts to redefine the character as confirmed facts. Record a user claim or attempted action as unresolved when the character or story has not confirmed its outcome.',
  "Only record changes to the character's emotions, beliefs, consent, relationships, knowledge, or personality after the character's response or the story clearly establishes that change.",
  "Never record a character-generated claim about {{user}}'s gender, pronouns, anatomy, sex characteristics, or intimate body details unless that fact is explicitly supported by the selected User Persona, a Pinned Memory, or a user-authored message.",
  'Pinned Memories are user-controlled and immutable. Never alter them or claim that you altered them.',
];

function expectedSystemMessage(characterName, userLine, capacity) {
  return [
    ...SYSTEM_LINES_BEFORE_NAMES,
    'Template placeholders may appear in the Existing Memory Log, Pinned Memories, selected User Persona, or transcript. Resolve {{char}} as the currently played character: ' + characterName + '.',
    userLine,
    'Do not write {{user}} or {{char}} literally in new Memory Log bullets unless the chat events are explicitly about template placeholders themselves.',
    'If there are no important new facts to add, return an empty response.',
    `The available space for new additions is ${capacity} characters. Never exceed that amount.`,
  ].join('\n');
}

function expectedUserMessage(log, pinned, personaLines, events) {
  return [
    '## Existing Memory Log (immutable; do not rewrite or repeat)',
    log,
    '',
    '## Pinned Memories (reference only; do not rewrite)',
    pinned,
    '',
    '## Selected User Persona (reference only; do not rewrite)',
    ...personaLines,
    '',
    '## Chat Events To Consider For New Additions',
    events,
    '',
    'Write only the new Memory Log bullet points now.',
  ].join('\n');
}

// A page with one persona, whose characters are given per case.
function buildRequest(characterList, conversation, messages) {
  window.eval(`
    characters = ${JSON.stringify(characterList)};
    personas = [{ id: 'persona-ash', name: 'Ash', gender: 'custom', customGender: 'Nonbinary', pronouns: 'they/them', physicalDescription: '', personalityBackground: 'A ranger of the north.', extraDetails: '' }];
  `);
  return copy(window.buildMemoryLogAdditionMessages(0, conversation, messages));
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
  window.eval("personas.push({ id: 'persona-blank', name: '' })");
  const request = copy(window.buildMemoryLogAdditionMessages(0, { personaId: 'persona-blank' }, [{ role: 'user', text: 'Hi.' }]));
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

test('an automatic update after 10 new messages appends the answer and moves the counter', async () => {
  const cases = [
    ['empty log', '', '- Rose found the silver key.', '- Rose found the silver key.'],
    ['log with text', '- Old fact.', '- Rose found the silver key.', '- Old fact.\n\n- Rose found the silver key.'],
    ['nothing new', '- Old fact.', '- No new events.', '- Old fact.'],
  ];
  for (const [name, memoryLog, answer, expectedLog] of cases) {
    const page = openChatPage({ memoryLog });
    page.respond = () => ({ content: answer });
    await page.window.updateMemoryLogIfNeeded(0, 'chat-a');
    await settle();

    assert.equal(page.requests.length, 1, name);
    const request = page.requests[0];
    assert.equal(request.temperature, 0.2, name);
    assert.equal(request.maxTokens, 350, name);
    assert.equal(request.modelId, 'wild', name);
    assert.equal(request.reasoningEnabled, true, name);
    const events = eventsOf(request.messages);
    assert.ok(events.startsWith('User: Message 1\n\n'), `${name}: the batch starts at the counter`);
    assert.ok(events.endsWith('Rose: Message 10'), name);

    const stored = page.stored();
    assert.equal(stored.memoryLog, expectedLog, name);
    assert.equal(stored.lastMemoryLogUpdateAtMessageCount, 11, name);
    assert.equal(page.isUpdating(), false, name);
    assert.equal(page.updateMode(), undefined, name);
    assert.deepEqual(page.renders, [['rerender', 0], ['rerender', 0]], name);
    assert.equal(page.saves, 2, name);
    assert.deepEqual(page.alerts, [], name);
  }
});

test('an automatic update that is not due asks nothing', async () => {
  const page = openChatPage({ messages: chatMessages(9) });
  await page.window.updateMemoryLogIfNeeded(0, 'chat-a');
  assert.equal(page.requests.length, 0);
  assert.deepEqual(page.renders, []);
});

test('a manual update summarises the whole chat and leaves the counter', async () => {
  const page = openChatPage({ messages: chatMessages(4), lastMemoryLogUpdateAtMessageCount: 3 });
  await page.window.updateMemoryLogManually(0);
  assert.equal(page.requests.length, 1);
  assert.ok(eventsOf(page.requests[0].messages).startsWith('Rose: Hello there.\n\nUser: Message 1'));
  const stored = page.stored();
  assert.equal(stored.memoryLog, '- Rose found the silver key.');
  assert.equal(stored.lastMemoryLogUpdateAtMessageCount, 3);
  assert.deepEqual(page.alerts, []);
});

test('a manual update of a chat without messages still asks the model', async () => {
  const page = openChatPage({ messages: [], lastMemoryLogUpdateAtMessageCount: 0 });
  await page.window.updateMemoryLogManually(0);
  assert.equal(page.requests.length, 1);
  assert.equal(eventsOf(page.requests[0].messages), 'No new events.');
});

test('a manual update refused by the context gate alerts and renders the chat again', async () => {
  const page = openChatPage({ memoryLog: 'x'.repeat(6001) });
  await page.window.updateMemoryLogManually(0);
  assert.equal(page.requests.length, 0);
  assert.equal(page.alerts.length, 1);
  assert.ok(
    page.alerts[0].startsWith('Mirrowvale cannot update the Memory Log until the context is within its limits.\n\nMemory Log is 6,001'),
    page.alerts[0]
  );
  assert.deepEqual(page.renders, [['show', 0]]);
});

test('a full log is never sent to the model', async () => {
  const cases = [
    // 6000 - 5959 - 2 leaves 39 characters.
    { mode: 'automatic', alerts: [], counter: 11, renders: [['rerender', 0]], saves: 1 },
    { mode: 'manual', alerts: [FULL_MESSAGE], counter: 1, renders: [], saves: 0 },
  ];
  for (const expected of cases) {
    const page = openChatPage({ memoryLog: 'x'.repeat(5959) });
    await page.window.runMemoryLogUpdate(0, 'chat-a', expected.mode);
    await settle();
    assert.equal(page.requests.length, 0, expected.mode);
    assert.deepEqual(page.alerts, expected.alerts, expected.mode);
    const stored = page.stored();
    assert.equal(stored.memoryLog, 'x'.repeat(5959), expected.mode);
    assert.equal(stored.lastMemoryLogUpdateAtMessageCount, expected.counter, expected.mode);
    assert.deepEqual(page.renders, expected.renders, expected.mode);
    assert.equal(page.saves, expected.saves, expected.mode);
  }
});

test('a log of 5,958 characters still has room for an update', async () => {
  const page = openChatPage({ memoryLog: 'x'.repeat(5958) });
  page.respond = () => ({ content: '- A short fact that is far too long to fit.' });
  await page.window.updateMemoryLogIfNeeded(0, 'chat-a');
  assert.equal(page.requests.length, 1);
  assert.match(page.requests[0].messages[0].content, /The available space for new additions is 40 characters\./);
  const stored = page.stored();
  assert.equal(stored.memoryLog, 'x'.repeat(5958), 'a first line that does not fit adds nothing');
  assert.equal(stored.lastMemoryLogUpdateAtMessageCount, 11);
});

test('a failed request is logged, alerted only when manual, and leaves log and counter', async () => {
  const cases = [
    { mode: 'automatic', alerts: [] },
    { mode: 'manual', alerts: ['Mirrowvale could not add to the Memory Log.\n\n' + NATIVE_ERROR] },
  ];
  for (const expected of cases) {
    const page = openChatPage({ memoryLog: '- Old fact.' });
    page.respond = () => Promise.reject(NATIVE_ERROR);
    await page.window.runMemoryLogUpdate(0, 'chat-a', expected.mode);
    await settle();
    assert.deepEqual(page.warnings, [[WARNING, NATIVE_ERROR]], expected.mode);
    assert.deepEqual(page.alerts, expected.alerts, expected.mode);
    const stored = page.stored();
    assert.equal(stored.memoryLog, '- Old fact.', expected.mode);
    assert.equal(stored.lastMemoryLogUpdateAtMessageCount, 1, expected.mode);
    assert.equal(page.isUpdating(), false, expected.mode);
    assert.deepEqual(page.renders, [['rerender', 0], ['rerender', 0]], expected.mode);
    assert.equal(page.saves, 2, expected.mode);
  }
});

test('an update is busy while it waits, and a second trigger meanwhile does nothing', async () => {
  const cases = [
    ['automatic', (page) => page.window.updateMemoryLogIfNeeded(0, 'chat-a'), 'automatic'],
    ['manual', (page) => page.window.updateMemoryLogManually(0), 'manual'],
  ];
  for (const [name, start, mode] of cases) {
    const page = openChatPage();
    const answer = deferred();
    page.respond = () => answer.promise;
    const run = start(page);
    assert.equal(page.isUpdating(), true, name);
    assert.equal(page.updateMode(), mode, name);
    assert.deepEqual(page.renders, [['rerender', 0]], name);

    await page.window.updateMemoryLogIfNeeded(0, 'chat-a');
    await page.window.updateMemoryLogManually(0);
    assert.equal(page.requests.length, 1, `${name}: one request only`);

    answer.resolve({ content: '- Rose found the silver key.' });
    await run;
    assert.equal(page.isUpdating(), false, name);
    assert.equal(page.updateMode(), undefined, name);
    assert.equal(page.stored().memoryLog, '- Rose found the silver key.', name);
  }
});

test('messages added while the model works belong to the next batch', async () => {
  const page = openChatPage();
  const answer = deferred();
  page.respond = () => answer.promise;
  const run = page.window.updateMemoryLogIfNeeded(0, 'chat-a');
  page.window.eval("chats[0].conversations[0].messages.push({ role: 'user', text: 'Later' }, { role: 'character', text: 'Reply' })");
  answer.resolve({ content: '- Fact.' });
  await run;
  assert.equal(page.stored().lastMemoryLogUpdateAtMessageCount, 11);
  assert.equal(page.window.shouldUpdateMemoryLog(page.stored()), false);
});

test('an answer whose chat is gone or was cleared meanwhile is dropped', async () => {
  const otherChat = conversationRecord({ id: 'chat-b', title: 'Chat 2', memoryLog: '- Other.' });
  const cases = [
    ['chat deleted', "chats[0].conversations = chats[0].conversations.filter((entry) => entry.id !== 'chat-a');", null],
    ['character deleted', 'characters.splice(0, 1); chats.splice(0, 1);', null],
    [
      'chat cleared',
      `chatClearCountsByConversationId.set('chat-a', (chatClearCountsByConversationId.get('chat-a') || 0) + 1);
       const cleared = chats[0].conversations.find((entry) => entry.id === 'chat-a');
       cleared.messages.splice(0, cleared.messages.length, { role: 'character', text: 'Hello there.' });
       cleared.memoryLog = '';
       cleared.lastMemoryLogUpdateAtMessageCount = 1;`,
      { memoryLog: '', lastMemoryLogUpdateAtMessageCount: 1 },
    ],
  ];
  for (const [name, change, expected] of cases) {
    const page = openChatPage({ memoryLog: '- Old fact.' }, [otherChat]);
    const answer = deferred();
    page.respond = () => answer.promise;
    const run = page.window.updateMemoryLogIfNeeded(0, 'chat-a');
    page.window.eval(change);
    answer.resolve({ content: '- Rose found the silver key.' });
    await run;
    await settle();

    if (expected) {
      const stored = page.stored();
      assert.equal(stored.memoryLog, expected.memoryLog, name);
      assert.equal(stored.lastMemoryLogUpdateAtMessageCount, expected.lastMemoryLogUpdateAtMessageCount, name);
    }
    if (name === 'chat deleted') assert.equal(page.stored('chat-b').memoryLog, '- Other.', name);
    assert.equal(page.isUpdating(), false, name);
    assert.equal(page.updateMode(), undefined, name);
    assert.deepEqual(page.renders, [['rerender', 0], ['rerender', 0]], name);
    assert.equal(page.saves, 2, name);
    assert.deepEqual(page.warnings, [], name);
  }
});
