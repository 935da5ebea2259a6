'use strict';
// The settings of each chat (persona, scenario, Chat Style, reasoning, lust scale, Story
// Note switch) and the debounced saving of its memory text fields.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPageScripts, pageScriptFiles } = require('./support/page-scripts');

const PAGE_SCRIPTS = pageScriptFiles().filter((file) => file !== 'shell/boot.js');
const copy = (value) => JSON.parse(JSON.stringify(value));
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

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

// A timer table the test advances by hand, so debounce delays are exact and instant.
function installFakeClock(window) {
  const timers = new Map();
  let now = 0;
  let nextId = 1;
  window.setTimeout = (callback, delay) => {
    timers.set(nextId, { at: now + delay, callback });
    return nextId++;
  };
  window.clearTimeout = (id) => timers.delete(id);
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
// every save, the chat page replaced by a recorder and its memory status lines in place.
function openChat(fields = {}, { saveFails = false } = {}) {
  const saves = [];
  let clock;
  const window = loadPageScripts(PAGE_SCRIPTS, {
    page: true,
    setup(w) {
      clock = installFakeClock(w);
      w.__MIRROWVALE__ = {
        core: {
          invoke: async (name, args) => {
            if (name !== 'save_app_data') return null;
            if (saveFails) throw 'Mirrowvale could not write its library file: disk full';
            saves.push(copy(args.data));
            return null;
          },
        },
      };
    },
  });
  const chat = { id: 'chat-1', title: 'Chat 1', messages: STARTER, ...fields };
  window.eval(`
    characters = [{ name: 'Ava', greeting: 'Hello there.' }];
    chats = [${JSON.stringify({ activeChatId: 'chat-1', conversations: [chat] })}];
    personas = ${JSON.stringify(PERSONAS)};
    scenarios = ${JSON.stringify(SCENARIOS)};
    desktopStorageReady = true;
  `);
  window.document.getElementById('page').innerHTML =
    '<span id="pinnedMemoriesCounter"></span><span id="memorySaveStatus">Saved</span>';
  const renders = [];
  const dialogs = [];
  const errors = [];
  window.showChat = (index) => renders.push(index);
  window.alert = (text) => dialogs.push({ alert: String(text) });
  window.confirm = (text) => {
    dialogs.push({ confirm: String(text) });
    return window.confirmAnswer;
  };
  window.console.error = (...args) => errors.push(args.map(String));
  const conversation = () => JSON.parse(window.eval('JSON.stringify(chats[0].conversations[0])'));
  const status = () => window.document.getElementById('memorySaveStatus').textContent;
  return { window, saves, renders, dialogs, errors, clock, conversation, status };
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
  test(`${c.call[0]}: ${c.name}`, async () => {
    const page = openChat(c.chat);
    if (c.generating) page.window.eval("generatingConversationIds.add('chat-1')");
    page.window.confirmAnswer = c.answer;
    page.window[c.call[0]](0, c.call[1]);
    await settle();
    assert.equal(page.conversation()[c.field], c.stored);
    assert.deepEqual(page.dialogs, c.dialogs);
    assert.equal(page.saves.length, c.saved ? 1 : 0);
    assert.deepEqual(page.renders, c.rendered ? [0] : []);
  });
}

test('an oversized persona is refused with its size and the chat keeps its persona', async () => {
  const page = openChat({ personaId: 'persona-1', messages: PROGRESSED });
  page.window.changeConversationPersona(0, 'persona-huge');
  await settle();
  assert.equal(page.dialogs.length, 1);
  assert.match(
    page.dialogs[0].alert,
    /^That persona is too large for Mirrowvale's included local AI\.\n\nPersona Total is 9,0\d\d \/ 8,000 characters\.$/
  );
  assert.equal(page.conversation().personaId, 'persona-1');
  assert.equal(page.saves.length, 0);
  assert.deepEqual(page.renders, [0]);
});

const BUSY_STATES = [
  { name: 'a reply is generated', code: "generatingConversationIds.add('chat-1')" },
  { name: 'a reply is regenerated', code: "regeneratingConversationIds.add('chat-1')" },
  { name: 'the Memory Log is updated', code: "updatingMemoryConversationIds.add('chat-1')" },
  { name: 'a message is open in the editor', code: "editingChatMessage = { conversationId: 'chat-1', messageIndex: 0 }" },
];

test('isConversationBusy names work and the editor on that chat only', () => {
  const page = openChat();
  const busy = () => page.window.eval("isConversationBusy(chats[0].conversations[0])");
  assert.equal(busy(), false);
  assert.equal(page.window.isConversationBusy(null), false);
  page.window.eval("generatingConversationIds.add('chat-other'); editingChatMessage = { conversationId: 'chat-other', messageIndex: 0 }");
  assert.equal(busy(), false, 'work on another chat does not count');
  for (const state of BUSY_STATES) {
    const fresh = openChat();
    fresh.window.eval(state.code);
    assert.equal(fresh.window.eval('isConversationBusy(chats[0].conversations[0])'), true, state.name);
  }
});

const GUARDED_SETTINGS = [
  { call: 'changeConversationModel', field: 'modelId', chat: { modelId: 'casual' }, requested: 'wild', stored: 'wild' },
  { call: 'changeConversationReasoning', field: 'reasoningEnabled', chat: { reasoningEnabled: false }, requested: 'on', stored: true },
  { call: 'changeConversationLustScale', field: 'lustScale', chat: { lustScale: 'default' }, requested: 'high', stored: 'high' },
];

for (const setting of GUARDED_SETTINGS) {
  for (const state of BUSY_STATES) {
    test(`${setting.call} is refused with a render while ${state.name}`, async () => {
      const page = openChat(setting.chat);
      page.window.eval(state.code);
      page.window[setting.call](0, setting.requested);
      await settle();
      assert.equal(page.conversation()[setting.field], setting.chat[setting.field]);
      assert.equal(page.saves.length, 0);
      assert.deepEqual(page.renders, [0]);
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
  test(`${c.call}(${JSON.stringify(c.requested)}) on ${JSON.stringify(c.from)} ${changes ? 'stores ' + JSON.stringify(c.to) : 'changes nothing'}`, async () => {
    const page = openChat({ [c.field]: c.from });
    page.window[c.call](0, c.requested);
    await settle();
    assert.equal(page.conversation()[c.field], c.to);
    assert.equal(page.saves.length, changes ? 1 : 0);
    assert.deepEqual(page.renders, changes ? [0] : []);
    assert.deepEqual(page.dialogs, []);
  });
}

test('switching the Story Note off and on keeps its text', async () => {
  const page = openChat({ storyNoteEnabled: true, storyNote: 'Keep the pacing slow.' });
  page.window.setStoryNoteEnabled(0, false);
  assert.deepEqual([page.conversation().storyNoteEnabled, page.conversation().storyNote], [false, 'Keep the pacing slow.']);
  page.window.setStoryNoteEnabled(0, true);
  await settle();
  assert.deepEqual([page.conversation().storyNoteEnabled, page.conversation().storyNote], [true, 'Keep the pacing slow.']);
  assert.equal(page.saves.length, 2);
  assert.deepEqual(page.renders, [0, 0]);
});

for (const c of [
  { index: 3, conversation: { id: 'chat-x' }, key: '3:chat-x' },
  { index: 0, conversation: { id: '' }, key: '0:active' },
  { index: 0, conversation: null, key: '0:active' },
]) {
  test(`the memory save key of ${JSON.stringify(c.conversation)} at ${c.index} is ${c.key}`, () => {
    const page = openChat();
    assert.equal(page.window.getChatMemorySaveKey(c.index, c.conversation), c.key);
  });
}

test('ten quick keystrokes are each stored at once and written once, 650 ms after the last', async () => {
  const page = openChat();
  assert.equal(page.window.eval('CHAT_MEMORY_SAVE_DEBOUNCE_MS'), 650);
  const typed = 'Rose naps.';
  for (let length = 1; length <= typed.length; length += 1) {
    page.window.saveChatMemoryField(0, 'pinnedMemories', typed.slice(0, length));
    assert.equal(page.conversation().pinnedMemories, typed.slice(0, length));
    assert.equal(page.status(), 'Saving...');
    page.clock.advance(100);
  }
  assert.equal(page.window.document.getElementById('pinnedMemoriesCounter').textContent, '10 / 3,000 characters');
  page.clock.advance(549);
  await settle();
  assert.equal(page.saves.length, 0, 'nothing written before 650 ms without input');
  page.clock.advance(1);
  await settle();
  assert.equal(page.saves.length, 1);
  assert.equal(page.saves[0].chats[0].conversations[0].pinnedMemories, typed);
  assert.equal(page.status(), 'Saved');
  assert.equal(page.clock.pending(), 0);
  assert.equal(page.window.eval('chatMemorySaveTimers.size'), 0);
  assert.deepEqual(page.renders, [], 'typing never renders the page');
});

test('leaving the field writes at once and the pending write is dropped', async () => {
  const page = openChat();
  page.window.saveChatMemoryField(0, 'storyNote', 'Slow burn.');
  const save = page.window.flushChatMemorySave(0);
  assert.equal(page.status(), 'Saving...');
  await save;
  await settle();
  assert.equal(page.saves.length, 1);
  assert.equal(page.saves[0].chats[0].conversations[0].storyNote, 'Slow burn.');
  assert.equal(page.status(), 'Saved');
  page.clock.advance(5000);
  await settle();
  assert.equal(page.saves.length, 1);
});

test('a failed memory save is logged, shown as "Save failed" and reaches the caller', async () => {
  const page = openChat({}, { saveFails: true });
  page.window.saveChatMemoryField(0, 'memoryLog', '- They met at the river.');
  await assert.rejects(page.window.flushChatMemorySave(0), (error) => String(error).includes('disk full'));
  assert.equal(page.status(), 'Save failed');
  assert.ok(page.errors.some((args) =>
    args[0] === 'Mirrowvale could not save Story Memory.' && args[1] === 'Mirrowvale could not write its library file: disk full'));
  assert.equal(page.conversation().memoryLog, '- They met at the river.', 'the text stays in memory');
});

test('a memory save that ends after the chat page was replaced only saves', async () => {
  const page = openChat();
  page.window.saveChatMemoryField(0, 'pinnedMemories', 'Fact.');
  page.window.document.getElementById('page').innerHTML = '<p>Another page</p>';
  page.clock.advance(650);
  await settle();
  assert.equal(page.saves.length, 1);
  assert.equal(page.window.document.getElementById('page').innerHTML, '<p>Another page</p>');
});

for (const c of [
  { name: 'an unknown field name changes nothing', field: 'title', value: 'Hacked', check: 'title', stored: 'Chat 1', timers: 0 },
  { name: 'the message list is not a memory field', field: 'messages', value: '', check: 'title', stored: 'Chat 1', timers: 0 },
  { name: 'a missing value is stored as empty text', field: 'memoryLog', value: undefined, check: 'memoryLog', stored: '', timers: 1 },
  { name: 'text is kept untrimmed', field: 'storyNote', value: '  <b>spaced</b>  ', check: 'storyNote', stored: '  <b>spaced</b>  ', timers: 1 },
]) {
  test(`saveChatMemoryField: ${c.name}`, () => {
    const page = openChat({ memoryLog: 'Old log.' });
    page.window.saveChatMemoryField(0, c.field, c.value);
    assert.equal(page.conversation()[c.check], c.stored);
    assert.equal(page.clock.pending(), c.timers);
    assert.equal(page.status(), c.timers ? 'Saving...' : 'Saved');
  });
}
