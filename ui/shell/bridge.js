'use strict';
// The page's bridge to the native side, installed before the page's own scripts run.
// It exposes window.__MIRROWVALE__ with core.invoke, event.listen and opener.openUrl.
// Every message is posted to /__bridge of the page's own origin (the window's app
// scheme, or the test host's HTTP) with this run's token in a header; the reply to a
// call is its answer, JSON text parsed here, with the outcome in a header. Events come
// back on a path of their own: the window hands them to __mirrowvaleReceive, the test
// host streams them as server-sent events.
//
// In the window the library's two large calls (load_app_data, save_app_data) take the
// library channel instead when the window's web process extension is there: the extension
// hands this script a function before any script of the page runs, and this script takes
// it away again at once, so only the bridge ever holds it. Its answers come already read.
//
// core.prepareCall(cmd, args) writes a call's arguments at once and returns a function that
// sends them: a library save takes the library as it was when the save was asked for. On
// the channel the arguments are written a record at a time, so the library's text is never
// made whole in the page.
//
// A window that is asked to close stays until the page's library saves have ended: it calls
// __mirrowvaleReceive.settleSaves(), which the first time tells the page's listeners of
// "window-closing" (so a save waiting for the user to stop typing is asked for now, and a
// listener with work to end first returns its promise) and settles, once that work has
// ended and every save_app_data call prepared so far, and any prepared meanwhile, has been
// answered, with the number of library saves the page has prepared since it loaded. The
// window asks again until that number stays the same, so a save asked for after an answer
// (a reply that came meanwhile) is waited for too.
//
// In the window the bridge also has downloads.follow(address): the window saves the
// page's downloads itself and tells the bridge where each went, which follow() answers
// with (the saved file's path) or rejects with (why it could not be saved). The test
// host's page has no such member: its browser saves downloads on its own.
//
// The window properties this script defines, the only globals of the page besides its
// own ES modules:
//   __MIRROWVALE__         the bridge itself (frozen, not writable);
//   __mirrowvaleReceive    the window's receiver of events, which the native side calls
//                          (frozen, not writable; the test host's page has none);
//   __mirrowvaleBridgeKit  the installer; it exists only until install() has run.
// It also removes the one the window's extension defines before it (see above):
//   __mirrowvaleLibraryChannel
(function () {
  const BRIDGE_ADDRESS = '/__bridge';
  const TOKEN_HEADER = 'X-Mirrowvale-Token';
  const OUTCOME_HEADER = 'X-Mirrowvale-Outcome';
  const NO_ANSWER = "Mirrowvale's page bridge got no answer to a call.";
  const NOT_JSON = 'Mirrowvale received an answer that is not JSON.';
  const DOWNLOAD_NOT_STARTED = 'the window did not start the download';
  // A download the window has not begun by then never will be.
  const DOWNLOAD_START_WAIT_MS = 15000;

  // The two calls whose text is the whole library; the window takes no other on the channel.
  const LIBRARY_CHANNEL_COMMANDS = new Set(['load_app_data', 'save_app_data']);
  // The call that writes the library file, which a close waits for.
  const LIBRARY_SAVE = 'save_app_data';
  // What the page hears when its window is about to close.
  const WINDOW_CLOSING_EVENT = 'window-closing';

  // The page's own, taken before any script of the page has run.
  const stringify = JSON.stringify;
  const isArray = Array.isArray;
  const keysOf = Object.keys;
  const prototypeOf = Object.getPrototypeOf;
  const createObject = Object.create;
  const ObjectPrototype = Object.prototype;

  // The containers this many levels deep and nearer the top are written member by member;
  // what lies deeper (a library's records) is written whole by JSON.stringify.
  const LEVELS_WRITTEN_BY_MEMBER = 3;

  function isPlainContainer(value) {
    if (value === null || typeof value !== 'object') return false;
    if (!isArray(value)) {
      const prototype = prototypeOf(value);
      if (prototype !== ObjectPrototype && prototype !== null) return false;
    }
    return typeof value.toJSON !== 'function';
  }

  // The text JSON.stringify makes of `value` as the member `key` of a container, which is
  // what a toJSON method is given; undefined where it leaves the member out.
  function memberText(key, value) {
    const holder = createObject(null);
    holder[key] = value;
    const text = stringify(holder);
    return text === '{}' ? undefined : text.slice(stringify(key).length + 2, -1);
  }

  // Writes, a part at a time, exactly the text JSON.stringify makes of `value` as the member
  // `key`, and throws what it throws (for a BigInt, or a cycle, which the records written
  // whole always close).
  function writeJson(key, value, write, level) {
    if (level >= LEVELS_WRITTEN_BY_MEMBER || !isPlainContainer(value)) {
      const text = memberText(key, value);
      write(text === undefined ? 'null' : text);
    } else if (isArray(value)) {
      write('[');
      for (let i = 0; i < value.length; i += 1) {
        if (i) write(',');
        writeJson(String(i), value[i], write, level + 1);
      }
      write(']');
    } else {
      write('{');
      let separator = '';
      for (const name of keysOf(value)) {
        const member = value[name];
        const text = level + 1 >= LEVELS_WRITTEN_BY_MEMBER || !isPlainContainer(member) ? memberText(name, member) : null;
        // A member JSON has no text for (undefined, a function) is left out.
        if (text === undefined) continue;
        write(separator + stringify(name) + ':');
        separator = ',';
        if (text === null) writeJson(name, member, write, level + 1);
        else write(text);
      }
      write('}');
    }
  }

  function describe(error) {
    return String((error && error.message) || error);
  }

  // The library channel's function, or null where the window's extension is not there
  // (the test host's page, a window without its extension).
  function takeLibraryChannel() {
    const channel = window.__mirrowvaleLibraryChannel;
    delete window.__mirrowvaleLibraryChannel;
    return typeof channel === 'function' ? channel : null;
  }
  const libraryChannel = takeLibraryChannel();

  function parseAnswer(text) {
    try {
      return JSON.parse(text);
    } catch {
      throw NOT_JSON;
    }
  }

  function installBridge(token, eventPath) {
    delete window.__mirrowvaleBridgeKit;
    const listeners = new Map();
    // Events that arrived before anyone listened to their name wait here, in order.
    const undelivered = new Map();
    // A promise for each library save from its preparation until it has been answered,
    // which never fails, and how many have been prepared.
    const unfinishedSaves = new Set();
    let savesPrepared = 0;
    // The work the listeners of the closing event returned, once they have heard of it.
    let closingWork = null;

    function post(bodyText) {
      return fetch(BRIDGE_ADDRESS, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: token },
        body: bodyText,
        cache: 'no-store',
      });
    }

    // The answer travels as the reply's body and is parsed as data, never run as code.
    async function answerOf(response) {
      const outcome = response.headers.get(OUTCOME_HEADER);
      if (outcome !== 'resolved' && outcome !== 'rejected') throw NO_ANSWER;
      const value = parseAnswer(await response.text());
      if (outcome === 'resolved') return value;
      throw value;
    }

    // The channel settles with the answer either way, read from its JSON text as data by
    // the extension; a failure of the page's own (text too long for memory) comes as an error.
    function sendByLibraryChannel(channelCall) {
      return channelCall.send().then(undefined, function (failure) {
        throw failure instanceof Error ? describe(failure) : failure;
      });
    }

    // A message lists its plain members first (kind, then the command's name) and the
    // arguments last, so the native side can always tell which call a message it cannot
    // read was, and reject it with the reason.
    function call(bodyText) {
      return post(bodyText).then(answerOf, function (error) {
        throw describe(error);
      });
    }

    // A call whose writing fails is never sent, so its memory goes at once.
    function writeChannelCall(name, value) {
      const channelCall = libraryChannel(token, name);
      try {
        writeJson('', value, channelCall.write, 0);
      } catch (error) {
        channelCall.drop();
        throw error;
      }
      return function send() {
        return sendByLibraryChannel(channelCall);
      };
    }

    // A save counts as unfinished from its preparation, when it took the library as it was,
    // until its answer.
    function followSave(send) {
      let finish;
      const unfinished = new Promise(function (resolve) {
        finish = resolve;
      });
      unfinishedSaves.add(unfinished);
      savesPrepared += 1;
      function finished() {
        unfinishedSaves.delete(unfinished);
        finish();
      }
      return function sendSave() {
        let sent;
        try {
          sent = send();
        } catch (error) {
          sent = Promise.reject(error);
        }
        sent.then(finished, finished);
        return sent;
      };
    }

    // Throws, sending nothing, when JSON has no text for the arguments. The library's two
    // calls take the channel where there is one; every other call posts its text.
    function prepareCall(cmd, args) {
      const name = String(cmd);
      const value = args === undefined ? {} : args;
      let send;
      if (libraryChannel && LIBRARY_CHANNEL_COMMANDS.has(name)) {
        send = writeChannelCall(name, value);
      } else {
        const body = '{"kind":"invoke","cmd":' + stringify(name) + ',"args":' + stringify(value) + '}';
        send = function () {
          return call(body);
        };
      }
      return name === LIBRARY_SAVE ? followSave(send) : send;
    }

    // Settles once no library save is unfinished: those asked for as the listeners of the
    // closing event hear of it or end their work, and those asked for while earlier ones
    // were answered. A listener's work that fails has ended too.
    async function settleSaves() {
      if (!closingWork) {
        const work = deliver(WINDOW_CLOSING_EVENT, null).map(function (returned) {
          return Promise.resolve(returned).catch(function (error) {
            console.error('A listener of ' + WINDOW_CLOSING_EVENT + ' failed:', error);
          });
        });
        closingWork = Promise.all(work);
      }
      await closingWork;
      while (unfinishedSaves.size) await Promise.all(Array.from(unfinishedSaves));
      return savesPrepared;
    }

    function invoke(cmd, args) {
      let send;
      try {
        send = prepareCall(cmd, args);
      } catch (error) {
        return Promise.reject(describe(error));
      }
      return send();
    }

    function handOut(handler, event, payload) {
      try {
        return handler({ event: event, payload: payload });
      } catch (error) {
        console.error('A listener of ' + event + ' failed:', error);
        return undefined;
      }
    }

    // What each listener returned; none while nobody listens to the event yet.
    function deliver(event, payload) {
      const handlers = listeners.get(event);
      if (handlers && handlers.size) {
        return Array.from(handlers).map(function (handler) {
          return handOut(handler, event, payload);
        });
      }
      if (!undelivered.has(event)) undelivered.set(event, []);
      undelivered.get(event).push(payload);
      return [];
    }

    function listen(event, handler) {
      const name = String(event);
      if (typeof handler !== 'function') return Promise.reject('A listener must be a function.');
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      const waiting = undelivered.get(name) || [];
      undelivered.delete(name);
      waiting.forEach(function (payload) {
        handOut(handler, name, payload);
      });
      return Promise.resolve(function unlisten() {
        const handlers = listeners.get(name);
        if (handlers) handlers.delete(handler);
      });
    }

    const extras = EVENT_PATHS[eventPath](deliver, settleSaves);
    Object.defineProperty(window, '__MIRROWVALE__', {
      value: Object.freeze({
        ...extras,
        core: Object.freeze({
          invoke: invoke,
          prepareCall: prepareCall,
        }),
        event: Object.freeze({ listen: listen }),
        opener: Object.freeze({
          openUrl: function (url) {
            return call(JSON.stringify({ kind: 'open-url', url: String(url) }));
          },
        }),
      }),
      enumerable: true,
    });
    // Events held back natively while the page loaded go out once this arrives.
    post('{"kind":"ready"}').catch(function () {});
  }

  // Downloads the page follows, by address, until the window says how each ended.
  function makeDownloads() {
    const followed = new Map();

    function follow(address) {
      const key = String(address);
      return new Promise(function (resolve, reject) {
        const timer = setTimeout(function () {
          followed.delete(key);
          reject(DOWNLOAD_NOT_STARTED);
        }, DOWNLOAD_START_WAIT_MS);
        followed.set(key, { resolve: resolve, reject: reject, timer: timer });
      });
    }

    function started(address) {
      const entry = followed.get(String(address));
      if (entry) clearTimeout(entry.timer);
    }

    function ended(address, outcomeText) {
      const key = String(address);
      const entry = followed.get(key);
      if (!entry) return;
      followed.delete(key);
      clearTimeout(entry.timer);
      let outcome;
      try {
        outcome = JSON.parse(outcomeText);
      } catch {
        outcome = { error: NOT_JSON };
      }
      if (outcome && typeof outcome.path === 'string') entry.resolve(outcome.path);
      else entry.reject(String(outcome && outcome.error));
    }

    return { follow: follow, started: started, ended: ended };
  }

  // The file input the user activated last: WebKitGTK tells the window only the MIME types
  // of its accept list, so the window asks here for the whole list (extensions included)
  // when it opens the chooser. A click reaches an input before its chooser opens, whether
  // it came from the mouse, the keyboard or a script acting on a click.
  function watchFileInputs() {
    let lastAccept = '';
    window.addEventListener(
      'click',
      function (event) {
        const target = event.target;
        if (target instanceof HTMLInputElement && target.type === 'file') lastAccept = target.accept || '';
      },
      true
    );
    return function fileChooser() {
      return JSON.stringify({ accept: lastAccept });
    };
  }

  // Each path installs what events need and returns the bridge members of its own.
  const EVENT_PATHS = {
    // The window evaluates a call of deliver() with the name and the payload as JSON
    // text, parsed here, so nothing it hands over can run as code.
    'window-scripts': function (deliver, settleSaves) {
      const downloads = makeDownloads();
      const fileChooser = watchFileInputs();
      Object.defineProperty(window, '__mirrowvaleReceive', {
        value: Object.freeze({
          downloadStarted: downloads.started,
          downloadEnded: downloads.ended,
          fileChooser: fileChooser,
          settleSaves: settleSaves,
          deliver: function (event, jsonText) {
            let payload;
            try {
              payload = JSON.parse(jsonText);
            } catch {
              console.error('Mirrowvale received the event ' + event + ' without a JSON payload.');
              return;
            }
            deliver(event, payload);
          },
        }),
      });
      return { downloads: Object.freeze({ follow: downloads.follow }) };
    },
    'server-sent-events': function (deliver) {
      const source = new EventSource('/__events');
      source.onmessage = function (message) {
        const data = JSON.parse(message.data);
        deliver(data.event, data.payload);
      };
      return {};
    },
  };

  Object.defineProperty(window, '__mirrowvaleBridgeKit', {
    value: Object.freeze({ install: installBridge }),
    configurable: true,
  });
})();
