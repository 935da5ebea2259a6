// A whole page (every module but the entry module, with the page's markup) holding a small
// library and a scripted desktop bridge, for tests of the chat page and its flows.
//
//   const chat = await openChatPage({ library });
//   chat.page.showChat(0);
//   const reply = chat.nextModelReply();        // the next send_to_local_model call waits
//   chat.click('[data-chat-action="sendChatMessage"]');
//   reply.resolve('Hello back.');               // or reply.reject('engine failed')
//   await chat.settle();
//
// Saves answer null unless `chat.failSaves` holds a message, which then rejects them.
// A phone request's claim is answered by `chat.claim(requestId)`, which grants every
// claim unless a test replaces it. Every call is recorded in `chat.calls` as
// { name, args } copies.
import { loadPage } from './page.js';
import { fakeBridge } from './fake-bridge.js';
import { copy, settle } from './waits.js';

export function defaultLibrary() {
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

export async function openChatPage({ library = defaultLibrary() } = {}) {
  const chat = { alerts: [], confirms: [], confirmAnswer: true, failSaves: null, claim: () => true, waiting: [] };
  const bridge = fakeBridge({
    save_app_data: () => {
      if (chat.failSaves) throw chat.failSaves;
      return null;
    },
    remote_access_claim_request: (args) => chat.claim(args.requestId),
    send_to_local_model: () => {
      const deferred = chat.waiting.shift();
      if (deferred) return deferred.promise;
      return { content: 'A plain reply.' };
    },
  }, { otherwise: null });
  chat.calls = bridge.calls;

  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.alert = (text) => chat.alerts.push(String(text));
      window.confirm = (text) => {
        chat.confirms.push(String(text));
        return chat.confirmAnswer;
      };
    },
  });
  page.setCharacters(copy(library.characters));
  page.setChats(copy(library.chats));
  page.setPersonas(copy(library.personas || []));
  page.setScenarios(copy(library.scenarios || []));
  page.openDesktopStorageSaveQueue();

  chat.page = page;
  chat.window = page.window;
  chat.$ = (selector) => page.document.querySelector(selector);
  chat.$$ = (selector) => Array.from(page.document.querySelectorAll(selector));
  chat.click = (selector) => {
    const element = chat.$(selector);
    if (!element) throw new Error('nothing matches ' + selector);
    element.click();
  };
  chat.type = (selector, text) => {
    const element = chat.$(selector);
    element.value = text;
    element.dispatchEvent(new page.window.Event('input', { bubbles: true }));
  };
  chat.pressEnter = (options = {}) => {
    const event = new page.window.KeyboardEvent('keydown', Object.assign({ key: 'Enter', bubbles: true, cancelable: true }, options));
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
  chat.modelRequests = () => chat.calls.filter((call) => call.name === 'send_to_local_model').map((call) => call.args.request);
  chat.saveCount = () => chat.calls.filter((call) => call.name === 'save_app_data').length;
  chat.settle = settle;
  chat.conversation = (characterIndex = 0) => copy(page.getActiveConversation(characterIndex));
  return chat;
}
