// The settings of each chat (persona, scenario, Chat Style, reasoning, lust scale, Story
// Note switch) and the debounced saving of its memory text fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { recordRedraws } from './support/redraws.js';
import { copy, settle } from './support/waits.js';

// The page's modules run in node's own realm and so use node's timers and console, which
// a test replaces while it runs; the test itself waits on the real timer.
const REAL = { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout, consoleError: console.error };

const STARTER = [{ role: 'character', text: 'Hello there.' }];
const PROGRESSED = [...STARTER, { role: 'user', text: 'Hi!' }];

const PERSONAS = [
  { id: 'persona-1', name: 'Rin' },
  { id: 'persona-2', name: 'Kai' },
  { id: 'persona-huge', name: 'Huge', extraDetails: 'x'.repeat(9000) },
];
const SCENARIOS = [
  { id: 'scenario-1', name: 'Harbour', details: 'A harbour town.' },
  { id: 'scenario-huge', name: 'Vast', details: 'x'.repeat(9000) },
];

// A timer table the test advances by hand, so debounce delays are exact and instant. It
// stands in for the global timers until the test ends.
function installFakeClock(t) {
  const timers = new Map();
  let now = 0;
  let nextId = 1;
  globalThis.setTimeout = (callback, delay) => {
    timers.set(nextId, { at: now + delay, callback });
    return nextId++;
  };
  globalThis.clearTimeout = (id) => timers.delete(id);
  t.after(() => {
    globalThis.setTimeout = REAL.setTimeout;
    globalThis.clearTimeout = REAL.clearTimeout;
  });
  return {
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].callback();
      }
      now = end;
    },
    pending: () => timers.size,
  };
}

// One character whose active chat has the given fields, a bridge that records (or fails)
// every save, the chat's memory status lines in place of a page, and recorders for the
// dialogs, the console errors and every redraw of the page from here on.
async function openChat(t, fields = {}, { saveFails = false } = {}) {
  const bridge = fakeBridge({
    save_app_data: () => {
      if (saveFails) throw 'Mirrowvale could not write its library file: disk full';
      return null;
    },
  }, { otherwise: null, events: true });
  const dialogs = [];
  const errors = [];
  const chat = { saves: bridge.saves, dialogs, errors, confirmAnswer: undefined, deliver: bridge.deliver };
  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.alert = (text) => dialogs.push({ alert: String(text) });
      window.confirm = (text) => {
        dialogs.push({ confirm: String(text) });
        return chat.confirmAnswer;
      };
    },
  });
  const record = { id: 'chat-1', title: 'Chat 1', messages: STARTER, ...fields };
  page.setCharacters([{ name: 'Ava', greeting: 'Hello there.' }]);
  page.setChats([copy({ activeChatId: 'chat-1', conversations: [record] })]);
  page.setPersonas(copy(PERSONAS));
  page.setScenarios(copy(SCENARIOS));
  page.openDesktopStorageSaveQueue();
  page.showChat(0);
  console.error = (...args) => errors.push(args.map(String));
  t.after(() => {
    console.error = REAL.consoleError;
  });
  chat.clock = installFakeClock(t);
  chat.page = page;
  chat.redraws = recordRedraws(page);
  chat.conversation = () => copy(page.chats[0].conversations[0]);
  chat.status = () => page.document.getElementById('memorySaveStatus').textContent;
  return chat;
}

const PERSONA_QUESTION = (from, to) =>
  `Change this chat's persona from ${from} to ${to}?\n\n` +
  'This changes who the character believes it is speaking with going forward. It does not rewrite earlier messages or the Memory Log.';
const SCENARIO_QUESTION = (from, to) =>
  `Change this chat's scenario from ${from} to ${to}?\n\n` +
  'This changes the Scenario Details the AI uses for future replies. It does not rewrite earlier messages or the Memory Log.';

// Each case: the chat's fields, the call, the confirm answer, and what follows: the stored
// id, the dialogs shown, and whether the change was saved and the page rendered again.
const RECORD_CHOICE_CASES = [
  { name: 'the chat\'s own persona changes nothing', chat: { personaId: 'persona-1' },
    call: ['changeConversationPersona', 'persona-1'], field: 'personaId', stored: 'persona-1', dialogs: [], saved: false, rendered: false },
  { name: 'no persona asked for a chat without one changes nothing', chat: { personaId: '' },
    call: ['changeConversationPersona', ''], field: 'personaId', stored: '', dialogs: [], saved: false, rendered: false },
  { name: 'the chat\'s own scenario changes nothing', chat: { scenarioId: 'scenario-1' },
    call: ['changeConversationScenario', 'scenario-1'], field: 'scenarioId', stored: 'scenario-1', dialogs: [], saved: false, rendered: false },
  { name: 'a persona applies without asking in a chat with only its starter message', chat: {},
    call: ['changeConversationPersona', 'persona-1'], field: 'personaId', stored: 'persona-1', dialogs: [], saved: true, rendered: true },
  { name: 'a scenario applies without asking in a chat with only its starter message', chat: {},
    call: ['changeConversationScenario', 'scenario-1'], field: 'scenarioId', stored: 'scenario-1', dialogs: [], saved: true, rendered: true },
  { name: 'a persona in a progressed chat is asked about, naming the old and the new one', chat: { messages: PROGRESSED },
    call: ['changeConversationPersona', 'persona-2'], answer: true, field: 'personaId', stored: 'persona-2',
    dialogs: [{ confirm: PERSONA_QUESTION('No Persona / Play as Yourself', 'Kai') }], saved: true, rendered: true },
  { name: 'dropping the persona of a progressed chat names it and no persona', chat: { messages: PROGRESSED, personaId: 'persona-1' },
    call: ['changeConversationPersona', ''], answer: true, field: 'personaId', stored: '',
    dialogs: [{ confirm: PERSONA_QUESTION('Rin', 'No Persona / Play as Yourself') }], saved: true, rendered: true },
  { name: 'a cancelled persona change renders the stored one again', chat: { messages: PROGRESSED, personaId: 'persona-1' },
    call: ['changeConversationPersona', 'persona-2'], answer: false, field: 'personaId', stored: 'persona-1',
    dialogs: [{ confirm: PERSONA_QUESTION('Rin', 'Kai') }], saved: false, rendered: true },
  { name: 'dropping the scenario of a progressed chat names the character scenario', chat: { messages: PROGRESSED, scenarioId: 'scenario-1' },
    call: ['changeConversationScenario', ''], answer: true, field: 'scenarioId', stored: '',
    dialogs: [{ confirm: SCENARIO_QUESTION('Harbour', 'Character Scenario') }], saved: true, rendered: true },
  { name: 'a cancelled scenario change renders the stored one again', chat: { messages: PROGRESSED },
    call: ['changeConversationScenario', 'scenario-1'], answer: false, field: 'scenarioId', stored: '',
    dialogs: [{ confirm: SCENARIO_QUESTION('Character Scenario', 'Harbour') }], saved: false, rendered: true },
  { name: 'a persona that is gone is refused', chat: { personaId: 'persona-1' },
    call: ['changeConversationPersona', 'persona-gone'], field: 'personaId', stored: 'persona-1',
    dialogs: [{ alert: 'That persona is no longer available.' }], saved: false, rendered: true },
  { name: 'a scenario that is gone is refused', chat: { scenarioId: 'scenario-1' },
    call: ['changeConversationScenario', 'scenario-gone'], field: 'scenarioId', stored: 'scenario-1',
    dialogs: [{ alert: 'That scenario is no longer available.' }], saved: false, rendered: true },
  { name: 'an oversized scenario is refused', chat: { scenarioId: 'scenario-1', messages: PROGRESSED },
    call: ['changeConversationScenario', 'scenario-huge'], field: 'scenarioId', stored: 'scenario-1',
    dialogs: [{ alert: 'That scenario is too large for Mirrowvale.\n\nScenario Details are 9,000 / 8,000 characters.' }],
    saved: false, rendered: true },
  { name: 'a persona change is accepted while a reply is generated', chat: {}, generating: true,
    call: ['changeConversationPersona', 'persona-1'], field: 'personaId', stored: 'persona-1', dialogs: [], saved: true, rendered: true },
];

for (const c of RECORD_CHOICE_CASES) {
  test(`${c.call[0]}: ${c.name}`, async (t) => {
    const chat = await openChat(t, c.chat);
    if (c.generating) chat.page.generatingConversationIds.add('chat-1');
    chat.confirmAnswer = c.answer;
    chat.page[c.call[0]](0, 'chat-1', c.call[1]);
    await settle();
    assert.equal(chat.conversation()[c.field], c.stored);
    assert.deepEqual(chat.dialogs, c.dialogs);
    assert.equal(chat.saves.length, c.saved ? 1 : 0);
    assert.deepEqual(chat.redraws(), c.rendered ? [0] : []);
  });
}

test('an oversized persona is refused with its size and the chat keeps its persona', async (t) => {
  const chat = await openChat(t, { personaId: 'persona-1', messages: PROGRESSED });
  chat.page.changeConversationPersona(0, 'chat-1', 'persona-huge');
  await settle();
  assert.equal(chat.dialogs.length, 1);
  assert.match(
    chat.dialogs[0].alert,
    /^That persona is too large for Mirrowvale's included local AI\.\n\nPersona Total is 9,0\d\d \/ 8,000 characters\.$/
  );
  assert.equal(chat.conversation().personaId, 'persona-1');
  assert.equal(chat.saves.length, 0);
  assert.deepEqual(chat.redraws(), [0]);
});

const BUSY_STATES = [
  { name: 'a reply is generated', enter: (page) => page.generatingConversationIds.add('chat-1') },
  { name: 'a reply is regenerated', enter: (page) => page.regeneratingConversationIds.add('chat-1') },
  { name: 'the Memory Log is updated', enter: (page) => page.updatingMemoryConversationIds.add('chat-1') },
  { name: 'a message is open in the editor', enter: (page) => page.setEditingChatMessage({ conversationId: 'chat-1', messageIndex: 0 }) },
];

test('isConversationBusy names work and the editor on that chat only', async (t) => {
  const busy = (chat) => chat.page.isConversationBusy(chat.page.chats[0].conversations[0]);
  const chat = await openChat(t);
  assert.equal(busy(chat), false);
  assert.equal(chat.page.isConversationBusy(null), false);
  chat.page.generatingConversationIds.add('chat-other');
  chat.page.setEditingChatMessage({ conversationId: 'chat-other', messageIndex: 0 });
  assert.equal(busy(chat), false, 'work on another chat does not count');
});

for (const state of BUSY_STATES) {
  test(`isConversationBusy names work and the editor on that chat only: ${state.name}`, async (t) => {
    const chat = await openChat(t);
    state.enter(chat.page);
    assert.equal(chat.page.isConversationBusy(chat.page.chats[0].conversations[0]), true, state.name);
  });
}

const GUARDED_SETTINGS = [
  { call: 'changeConversationModel', field: 'modelId', chat: { modelId: 'casual' }, requested: 'wild', stored: 'wild' },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', chat: { reasoningEnabled: false }, requested: 'on', stored: true },
  { call: 'changeConversationLustScale', field: 'lustScale', chat: { lustScale: 'default' }, requested: 'high', stored: 'high' },
];

for (const setting of GUARDED_SETTINGS) {
  for (const state of BUSY_STATES) {
    test(`${setting.call} is refused with a render while ${state.name}`, async (t) => {
      const chat = await openChat(t, setting.chat);
      state.enter(chat.page);
      chat.page[setting.call](0, 'chat-1', setting.requested);
      await settle();
      assert.equal(chat.conversation()[setting.field], setting.chat[setting.field]);
      assert.equal(chat.saves.length, 0);
      assert.deepEqual(chat.redraws(), [0]);
    });
  }
}

// Each case: the stored value, the requested one and the value stored afterwards; a case
// whose result equals the stored value must neither save nor render.
const SETTING_CHANGE_CASES = [
  { call: 'changeConversationModel', field: 'modelId', from: 'casual', requested: 'wild', to: 'wild' },
  { call: 'changeConversationModel', field: 'modelId', from: 'casual', requested: 'Echo', to: 'echo' },
  { call: 'changeConversationModel', field: 'modelId', from: 'wild', requested: 'no-such-style', to: 'casual' },
  { call: 'changeConversationModel', field: 'modelId', from: 'casual', requested: 'Casual', to: 'casual' },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', from: false, requested: 'on', to: true },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', from: true, requested: 'off', to: false },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', from: true, requested: 'ON', to: false },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', from: true, requested: 'yes', to: false },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', from: true, requested: '', to: false },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', from: true, requested: 'on', to: true },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', from: false, requested: 'off', to: false },
  { call: 'changeConversationLustScale', field: 'lustScale', from: 'default', requested: 'HIGH', to: 'high' },
  { call: 'changeConversationLustScale', field: 'lustScale', from: 'low', requested: 'nonsense', to: 'default' },
  { call: 'changeConversationLustScale', field: 'lustScale', from: 'low', requested: 'low', to: 'low' },
];

for (const c of SETTING_CHANGE_CASES) {
  const changes = c.from !== c.to;
  test(`${c.call}(${JSON.stringify(c.requested)}) on ${JSON.stringify(c.from)} ${changes ? 'stores ' + JSON.stringify(c.to) : 'changes nothing'}`, async (t) => {
    const chat = await openChat(t, { [c.field]: c.from });
    chat.page[c.call](0, 'chat-1', c.requested);
    await settle();
    assert.equal(chat.conversation()[c.field], c.to);
    assert.equal(chat.saves.length, changes ? 1 : 0);
    assert.deepEqual(chat.redraws(), changes ? [0] : []);
    assert.deepEqual(chat.dialogs, []);
  });
}

test('switching the Story Note off and on keeps its text', async (t) => {
  const chat = await openChat(t, { storyNoteEnabled: true, storyNote: 'Keep the pacing slow.' });
  chat.page.setStoryNoteEnabled(0, 'chat-1', false);
  assert.deepEqual([chat.conversation().storyNoteEnabled, chat.conversation().storyNote], [false, 'Keep the pacing slow.']);
  chat.page.setStoryNoteEnabled(0, 'chat-1', true);
  await settle();
  assert.deepEqual([chat.conversation().storyNoteEnabled, chat.conversation().storyNote], [true, 'Keep the pacing slow.']);
  assert.equal(chat.saves.length, 2);
  assert.deepEqual(chat.redraws(), [0, 0]);
});

test('ten quick keystrokes are each stored at once and written once, 650 ms after the last', async (t) => {
  const chat = await openChat(t);
  assert.equal(chat.page.CHAT_MEMORY_SAVE_DEBOUNCE_MS, 650);
  const typed = 'Rose naps.';
  for (let length = 1; length <= typed.length; length += 1) {
    chat.page.saveChatMemoryField(0, 'chat-1', 'pinnedMemories', typed.slice(0, length));
    assert.equal(chat.conversation().pinnedMemories, typed.slice(0, length));
    assert.equal(chat.status(), 'Saving...');
    chat.clock.advance(100);
  }
  assert.equal(chat.page.document.getElementById('pinnedMemoriesCounter').textContent, '10 / 3,000 characters');
  chat.clock.advance(549);
  await settle();
  assert.equal(chat.saves.length, 0, 'nothing written before 650 ms without input');
  chat.clock.advance(1);
  await settle();
  assert.equal(chat.saves.length, 1);
  assert.equal(chat.saves[0].chats[0].conversations[0].pinnedMemories, typed);
  assert.equal(chat.status(), 'Saved');
  assert.equal(chat.clock.pending(), 0);
  assert.equal(chat.page.chatMemorySaveTimers.size, 0);
  assert.deepEqual(chat.redraws(), [], 'typing never renders the page');
});

test('leaving the field writes at once and the pending write is dropped', async (t) => {
  const chat = await openChat(t);
  chat.page.saveChatMemoryField(0, 'chat-1', 'storyNote', 'Slow burn.');
  const save = chat.page.flushChatMemorySave(0, 'chat-1');
  assert.equal(chat.status(), 'Saving...');
  await save;
  await settle();
  assert.equal(chat.saves.length, 1);
  assert.equal(chat.saves[0].chats[0].conversations[0].storyNote, 'Slow burn.');
  assert.equal(chat.status(), 'Saved');
  chat.clock.advance(5000);
  await settle();
  assert.equal(chat.saves.length, 1);
});

// The window waits for the page's saves when it closes, not for the typing to pause.
test('a closing window has the memory text typed a moment before written at once, in one save', async (t) => {
  const untouched = await openChat(t);
  await untouched.deliver('window-closing', null);
  await settle();
  assert.equal(untouched.saves.length, 0, 'nothing typed, nothing written');

  const chat = await openChat(t);
  chat.page.saveChatMemoryField(0, 'chat-1', 'storyNote', 'Slow burn.');
  chat.page.saveChatMemoryField(0, 'chat-1', 'pinnedMemories', 'Rose naps.');
  await chat.deliver('window-closing', null);
  await settle();
  assert.equal(chat.saves.length, 1);
  const saved = chat.saves[0].chats[0].conversations[0];
  assert.deepEqual([saved.storyNote, saved.pinnedMemories], ['Slow burn.', 'Rose naps.']);
  assert.equal(chat.clock.pending(), 0);
  chat.clock.advance(5000);
  await settle();
  assert.equal(chat.saves.length, 1);

  // A keystroke that still reaches a field while the window waits is written at once, each
  // time: the close does not wait out a pause in typing.
  chat.page.saveChatMemoryField(0, 'chat-1', 'memoryLog', 'L');
  chat.page.saveChatMemoryField(0, 'chat-1', 'memoryLog', 'La');
  await settle();
  assert.deepEqual(chat.saves.slice(1).map((library) => library.chats[0].conversations[0].memoryLog), ['L', 'La']);
  assert.equal(chat.clock.pending(), 0);
  assert.equal(chat.status(), 'Saved');
});

test('a failed memory save is logged, shown as "Save failed" and reaches the caller', async (t) => {
  const chat = await openChat(t, {}, { saveFails: true });
  chat.page.saveChatMemoryField(0, 'chat-1', 'memoryLog', '- They met at the river.');
  await assert.rejects(chat.page.flushChatMemorySave(0, 'chat-1'), (error) => String(error).includes('disk full'));
  assert.equal(chat.status(), 'Save failed');
  assert.ok(chat.errors.some((args) =>
    args[0] === 'Mirrowvale could not save Story Memory.' && args[1] === 'Mirrowvale could not write its library file: disk full'));
  assert.equal(chat.conversation().memoryLog, '- They met at the river.', 'the text stays in memory');
});

test('a memory save that ends after the chat page was replaced only saves', async (t) => {
  const chat = await openChat(t);
  chat.page.saveChatMemoryField(0, 'chat-1', 'pinnedMemories', 'Fact.');
  chat.page.document.getElementById('page').innerHTML = '<p>Another page</p>';
  chat.clock.advance(650);
  await settle();
  assert.equal(chat.saves.length, 1);
  assert.equal(chat.page.document.getElementById('page').innerHTML, '<p>Another page</p>');
});

for (const c of [
  { name: 'an unknown field name changes nothing', field: 'title', value: 'Hacked', check: 'title', stored: 'Chat 1', timers: 0 },
  { name: 'the message list is not a memory field', field: 'messages', value: '', check: 'title', stored: 'Chat 1', timers: 0 },
  { name: 'a missing value is stored as empty text', field: 'memoryLog', value: undefined, check: 'memoryLog', stored: '', timers: 1 },
  { name: 'text is kept untrimmed', field: 'storyNote', value: '  <b>spaced</b>  ', check: 'storyNote', stored: '  <b>spaced</b>  ', timers: 1 },
]) {
  test(`saveChatMemoryField: ${c.name}`, async (t) => {
    const chat = await openChat(t, { memoryLog: 'Old log.' });
    chat.page.saveChatMemoryField(0, 'chat-1', c.field, c.value);
    assert.equal(chat.conversation()[c.check], c.stored);
    assert.equal(chat.clock.pending(), c.timers);
    assert.equal(chat.status(), c.timers ? 'Saving...' : 'Saved');
  });
}
