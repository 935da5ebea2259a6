// A chat turn from the paired phone, run on the desktop: both messages stored and saved,
// the reply or the failure sent back to the waiting server, and the generating mark of
// the conversation set only while this turn owns it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { defaultLibrary, openChatPage } from './support/chat-fixture.js';
import { characterIdentity as phoneCharacterIdentity } from '../../ui/phone/scripts/record-fields.js';

const turn = (overrides = {}) => ({ requestId: 'chat-AAAA', characterIndex: 0, conversationId: 'chat-1', text: '  Where were you last night?  ', ...overrides });
const completions = (chat) => chat.calls.filter((call) => call.name === 'remote_access_complete_chat').map((call) => call.args.request);
const savedMessages = (call) => JSON.parse(JSON.stringify(call.args)).data.chats[0].conversations[0].messages;

test('a turn stores the message and the reply, saves both and sends the reply back', async () => {
  const chat = await openChatPage();
  const reply = chat.nextModelReply();
  const running = chat.page.handleRemoteChatRequest(turn());
  await chat.settle();

  assert.ok(chat.page.generatingConversationIds.has('chat-1'), 'the chat counts as generating while the model works');
  const firstSave = chat.calls.find((call) => call.name === 'save_app_data');
  assert.deepEqual(savedMessages(firstSave).at(-1), { role: 'user', text: 'Where were you last night?' });
  assert.deepEqual(completions(chat), []);

  reply.resolve('At the harbour, watching the boats.');
  await running;
  assert.deepEqual(chat.conversation().messages.slice(1), [
    { role: 'user', text: 'Where were you last night?' },
    { role: 'character', text: 'At the harbour, watching the boats.' },
  ]);
  const saves = chat.calls.filter((call) => call.name === 'save_app_data');
  assert.equal(saves.length, 2);
  assert.deepEqual(savedMessages(saves[1]).at(-1), { role: 'character', text: 'At the harbour, watching the boats.' });
  assert.deepEqual(completions(chat), [{ requestId: 'chat-AAAA', ok: true, content: 'At the harbour, watching the boats.', error: null }]);
  assert.equal(chat.page.generatingConversationIds.size, 0);
  assert.equal(chat.page.characters[0].totalInteractions, undefined, 'a phone turn counts no interaction');
});

const overLimitNote = 'n'.repeat(3001);
const REFUSED_TURNS = [
  { name: 'no character at the index', payload: { characterIndex: 4 }, error: 'Error: The selected character or chat is no longer available on this PC.' },
  { name: 'an index that is not a number', payload: { characterIndex: 'first' }, error: 'Error: The selected character or chat is no longer available on this PC.' },
  { name: 'a chat id with blanks around it', payload: { conversationId: ' chat-1 ' }, error: 'Error: The selected character or chat is no longer available on this PC.' },
  { name: 'a text of blanks', payload: { text: '   ' }, error: 'Error: The selected character or chat is no longer available on this PC.' },
  {
    name: 'a chat already generating',
    prepare: (chat) => chat.page.generatingConversationIds.add('chat-1'),
    error: 'Error: That chat is already generating a reply on Mirrowvale.',
    stillGenerating: true,
  },
  {
    name: 'a context over its limits',
    library: (library) => { library.chats[0].conversations[0].storyNote = overLimitNote; },
    error: /^Error: Story Note is 3,001 \/ 3,000 characters\./,
  },
];

for (const row of REFUSED_TURNS) {
  test(`a turn that is refused changes nothing and sends the reason with "Error: ": ${row.name}`, async () => {
    const library = defaultLibrary();
    if (row.library) row.library(library);
    const chat = await openChatPage({ library });
    if (row.prepare) row.prepare(chat);
    const chatsBefore = chat.page.chats.length;
    await chat.page.handleRemoteChatRequest(turn(row.payload));

    const [completion] = completions(chat);
    assert.equal(completion.ok, false, row.name);
    assert.equal(completion.content, null, row.name);
    if (row.error instanceof RegExp) assert.match(completion.error, row.error, row.name);
    else assert.equal(completion.error, row.error, row.name);
    assert.equal(chat.conversation().messages.length, 1, row.name + ': no message stored');
    assert.equal(chat.modelRequests().length, 0, row.name);
    assert.equal(chat.saveCount(), 1, row.name + ': the failure saves once');
    assert.equal(chat.page.chats.length, chatsBefore, row.name + ': no chat collection is made');
    assert.equal(chat.page.generatingConversationIds.has('chat-1'), Boolean(row.stillGenerating), row.name);
  });
}

test('an engine failure keeps the user message and sends the engine text as it came', async () => {
  const chat = await openChatPage();
  const reply = chat.nextModelReply();
  const running = chat.page.handleRemoteChatRequest(turn());
  await chat.settle();
  reply.reject('Mirrowvale could not start the local engine: llama-server exited.');
  await running;

  assert.deepEqual(chat.conversation().messages.at(-1), { role: 'user', text: 'Where were you last night?' });
  assert.equal(chat.saveCount(), 2, 'the message, then the failure');
  assert.deepEqual(completions(chat), [
    { requestId: 'chat-AAAA', ok: false, content: null, error: 'Mirrowvale could not start the local engine: llama-server exited.' },
  ]);
  assert.equal(chat.page.generatingConversationIds.size, 0);
});

test('a save that fails ends the turn with the save text and clears the mark', async () => {
  const chat = await openChatPage();
  chat.failSaves = 'Mirrowvale could not write the library file: disk full';
  await chat.page.handleRemoteChatRequest(turn());
  assert.deepEqual(completions(chat), [
    { requestId: 'chat-AAAA', ok: false, content: null, error: 'Mirrowvale could not write the library file: disk full' },
  ]);
  assert.equal(chat.modelRequests().length, 0);
  assert.equal(chat.page.generatingConversationIds.size, 0);
});

test('a turn without a request id is run but answers nobody', async () => {
  const chat = await openChatPage();
  await chat.page.handleRemoteChatRequest(turn({ requestId: undefined }));
  assert.equal(chat.conversation().messages.length, 3);
  assert.deepEqual(completions(chat), []);
});

// The phone waits for the completion itself, so a failed call is made again with the
// turn's real outcome, a few times at most.
test('a completion the server fails to take is sent again with the same outcome', async (t) => {
  const logged = t.mock.method(console, 'error', () => {});
  const cases = [
    { name: 'taken on the second try', failures: 1, tries: 2, logged: 0 },
    { name: 'never taken', failures: 5, tries: 3, logged: 1 },
  ];
  for (const c of cases) {
    logged.mock.resetCalls();
    const chat = await openChatPage();
    const invoke = chat.window.__MIRROWVALE__.core.invoke;
    const sent = [];
    chat.window.__MIRROWVALE__.core.invoke = (command, args) => {
      if (command !== 'remote_access_complete_chat') return invoke(command, args);
      sent.push(args.request);
      return sent.length <= c.failures ? Promise.reject('The bridge dropped the call.') : Promise.resolve(null);
    };
    await chat.page.handleRemoteChatRequest(turn());
    assert.equal(sent.length, c.tries, c.name);
    for (const request of sent) assert.deepEqual([request.ok, request.error], [true, null], c.name);
    const told = logged.mock.calls.filter((call) => call.arguments[0] === 'Mirrowvale could not answer a phone request.');
    assert.equal(told.length, c.logged, c.name);
    assert.equal(chat.conversation().messages.length, 3, 'both messages stay');
  }
});

test('a turn that reaches the Memory Log interval answers before the log is updated', async () => {
  const library = defaultLibrary();
  const conversation = library.chats[0].conversations[0];
  for (let count = 0; count < 4; count += 1) {
    conversation.messages.push({ role: 'user', text: 'Question ' + count }, { role: 'character', text: 'Answer ' + count });
  }
  conversation.lastMemoryLogUpdateAtMessageCount = 1;
  const chat = await openChatPage({ library });
  const reply = chat.nextModelReply();
  const memory = chat.nextModelReply();
  const running = chat.page.handleRemoteChatRequest(turn());
  await chat.settle();
  reply.resolve('Reply ten.');
  await running;

  assert.equal(completions(chat)[0].content, 'Reply ten.');
  assert.equal(chat.modelRequests().length, 2, 'the Memory Log update has asked the model');
  assert.ok(chat.page.updatingMemoryConversationIds.has('chat-1'), 'and still waits for it');
  memory.resolve('- The harbour matters.');
  await chat.settle();
  assert.match(chat.conversation().memoryLog, /The harbour matters\./);
});

test('a turn is claimed from the server first, and run and answered only when the claim is granted', async (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  const cases = [
    { name: 'granted', claim: () => true, run: true },
    { name: 'refused', claim: () => false, run: false },
    { name: 'an answer other than true', claim: () => null, run: false },
    { name: 'a claim that fails', claim: () => Promise.reject('Mirrowvale could not claim the request.'), run: false },
  ];
  for (const row of cases) {
    const chat = await openChatPage();
    chat.claim = row.claim;
    await chat.page.handleRemoteChatRequest(turn());

    assert.deepEqual(chat.calls[0], { name: 'remote_access_claim_request', args: { requestId: 'chat-AAAA' } }, row.name);
    assert.equal(chat.conversation().messages.length, row.run ? 3 : 1, row.name);
    assert.equal(chat.saveCount(), row.run ? 2 : 0, row.name);
    assert.deepEqual(completions(chat).map((completion) => completion.ok), row.run ? [true] : [], row.name);
  }
  assert.deepEqual(warn.mock.calls.map((call) => call.arguments), [['Mirrowvale could not claim a phone request.', 'Mirrowvale could not claim the request.']]);

  const unnamed = await openChatPage();
  unnamed.claim = () => false;
  await unnamed.page.handleRemoteChatRequest(turn({ requestId: undefined }));
  assert.equal(unnamed.calls.filter((call) => call.name === 'remote_access_claim_request').length, 0, 'nothing to claim');
  assert.equal(unnamed.conversation().messages.length, 3);
});

const library = defaultLibrary();
const ben = { name: 'Ben', personalityProfile: 'Sailor.', greeting: 'Ahoy.' };
const MOVED_CHARACTERS = [
  { name: 'the same character', identity: phoneCharacterIdentity(library.characters[0]), run: true },
  { name: 'no identity sent', identity: null, run: true },
  { name: 'the character that was at the position before', identity: phoneCharacterIdentity(ben), run: false },
];

for (const row of MOVED_CHARACTERS) {
  test(`a turn for the character the phone saw is run; one for a character that moved into its place is refused: ${row.name}`, async () => {
    const chat = await openChatPage({ library });
    await chat.page.handleRemoteChatRequest(turn({ characterIdentity: row.identity }));
    const [completion] = completions(chat);
    assert.equal(completion.ok, row.run, row.name);
    if (row.run) return;
    assert.equal(completion.error, 'Error: The selected character changed on this PC since your phone loaded the library. Refresh and try again.');
    assert.equal(chat.conversation().messages.length, 1, 'no message stored');
    assert.equal(chat.modelRequests().length, 0);
  });
}
