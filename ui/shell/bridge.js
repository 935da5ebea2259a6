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
    function callByLibraryChannel(cmd, argumentsText) {
      return libraryChannel(token, cmd, argumentsText).then(undefined, function (failure) {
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

    function invokeWithArgumentsText(cmd, argumentsText) {
      const name = String(cmd);
      if (libraryChannel && LIBRARY_CHANNEL_COMMANDS.has(name)) return callByLibraryChannel(name, argumentsText);
      return call('{"kind":"invoke","cmd":' + JSON.stringify(name) + ',"args":' + argumentsText + '}');
    }

    function invoke(cmd, args) {
      let argumentsText;
      try {
        argumentsText = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(describe(error));
      }
      return invokeWithArgumentsText(cmd, argumentsText);
    }

    function handOut(handler, event, payload) {
      try {
        handler({ event: event, payload: payload });
      } catch (error) {
        console.error('A listener of ' + event + ' failed:', error);
      }
    }

    function deliver(event, payload) {
      const handlers = listeners.get(event);
      if (handlers && handlers.size) {
        Array.from(handlers).forEach(function (handler) {
          handOut(handler, event, payload);
        });
        return;
      }
      if (!undelivered.has(event)) undelivered.set(event, []);
      undelivered.get(event).push(payload);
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

    const extras = EVENT_PATHS[eventPath](deliver);
    Object.defineProperty(window, '__MIRROWVALE__', {
      value: Object.freeze({
        ...extras,
        core: Object.freeze({
          invoke: invoke,
          // For a caller that already holds its arguments as JSON text (a library save),
          // so the text is not built a second time.
          invokeWithArgumentsText: function (cmd, argumentsText) {
            return invokeWithArgumentsText(cmd, String(argumentsText));
          },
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
    'window-scripts': function (deliver) {
      const downloads = makeDownloads();
      const fileChooser = watchFileInputs();
      Object.defineProperty(window, '__mirrowvaleReceive', {
        value: Object.freeze({
          downloadStarted: downloads.started,
          downloadEnded: downloads.ended,
          fileChooser: fileChooser,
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
