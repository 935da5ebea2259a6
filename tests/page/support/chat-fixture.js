'use strict';
// A whole page (every script but the boot, with the page's markup) holding a small library
// and a scripted desktop bridge, for tests of the chat page and its flows.
//
//   const chat = openChatPage({ library });
//   chat.window.showChat(0);
//   const reply = chat.nextModelReply();        // the next send_to_local_model call waits
//   chat.click('[data-chat-action="sendChatMessage"]');
//   reply.resolve('Hello back.');               // or reply.reject('engine failed')
//   await chat.settle();
//
// Saves answer null unless `chat.failSaves` holds a message, which then rejects them.
// Every call is recorded in `chat.calls` as { command, args } copies.
const { loadPageScripts, pageScriptFiles } = require('./page-scripts');

const copy = (value) => JSON.parse(JSON.stringify(value));

function defaultLibrary() {
  return {
    characters: [{ name: 'Ava', personalityProfile: 'Calm detective.', greeting: 'Hello there.' }],
    chats: [{
      activeChatId: 'chat-1',
      conversations: [{
        id: 'chat-1',
        title: 'Harbour',
        modelId: 'casual',
        reasoningEnabled: false,
        messages: [{ role: 'character', text: 'Hello there.' }],
        lastMemoryLogUpdateAtMessageCount: 1,
      }],
    }],
    personas: [],
    scenarios: [],
  };
}

function openChatPage({ library = defaultLibrary() } = {}) {
  const chat = { calls: [], alerts: [], confirms: [], confirmAnswer: true, failSaves: null, waiting: [] };

  async function invoke(command, args) {
    chat.calls.push({ command, args: copy(args || {}) });
    if (command === 'save_app_data') {
      if (chat.failSaves) throw chat.failSaves;
      return null;
    }
    if (command === 'send_to_local_model') {
      const deferred = chat.waiting.shift();
      if (deferred) return deferred.promise;
      return { content: 'A plain reply.' };
    }
    return null;
  }

  const scripts = pageScriptFiles().filter((file) => file !== 'shell/boot.js');
  const window = loadPageScripts(scripts, {
    page: true,
    setup(target) {
      target.__MIRROWVALE__ = { core: { invoke } };
      target.alert = (text) => chat.alerts.push(String(text));
      target.confirm = (text) => {
        chat.confirms.push(String(text));
        return chat.confirmAnswer;
      };
      target.HTMLElement.prototype.scrollIntoView = function scrollIntoView() {};
    },
  });
  chat.window = window;
  window.eval(`
    characters = ${JSON.stringify(library.characters)};
    chats = ${JSON.stringify(library.chats)};
    personas = ${JSON.stringify(library.personas || [])};
    scenarios = ${JSON.stringify(library.scenarios || [])};
    desktopStorageReady = true;
  `);

  chat.read = (expression) => copy(window.eval(expression));
  chat.$ = (selector) => window.document.querySelector(selector);
  chat.$$ = (selector) => Array.from(window.document.querySelectorAll(selector));
  chat.click = (selector) => {
    const element = chat.$(selector);
    if (!element) throw new Error('nothing matches ' + selector);
    element.click();
  };
  chat.type = (selector, text) => {
    const element = chat.$(selector);
    element.value = text;
    element.dispatchEvent(new window.Event('input', { bubbles: true }));
  };
  chat.pressEnter = (options = {}) => {
    const event = new window.KeyboardEvent('keydown', Object.assign({ key: 'Enter', bubbles: true, cancelable: true }, options));
    chat.$('#chatInput').dispatchEvent(event);
    return event;
  };
  // The next model call waits until the test answers it.
  chat.nextModelReply = () => {
    let resolve;
    let reject;
    const promise = new Promise((ok, fail) => {
      resolve = (text) => ok({ content: text });
      reject = fail;
    });
    chat.waiting.push({ promise });
    return { resolve, reject };
  };
  chat.modelRequests = () => chat.calls.filter((call) => call.command === 'send_to_local_model').map((call) => call.args.request);
  chat.saveCount = () => chat.calls.filter((call) => call.command === 'save_app_data').length;
  chat.settle = () => new Promise((resolve) => setTimeout(resolve, 20));
  chat.conversation = (characterIndex = 0) => chat.read(`getActiveConversation(${characterIndex})`);
  return chat;
}

module.exports = { openChatPage, defaultLibrary };
