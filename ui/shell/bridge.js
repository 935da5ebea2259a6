'use strict';
// The page's bridge to the native side, installed before the page's own scripts run.
// It exposes window.__MIRROWVALE__ with core.invoke, event.listen and opener.openUrl.
// Every message is posted to /__bridge of the page's own origin (the window's app
// scheme, or the test host's HTTP) with this run's token in a header; the reply to a
// call is its answer, JSON text parsed here, with the outcome in a header. Events come
// back on a path of their own: the window hands them to __mirrowvaleReceive, the test
// host streams them as server-sent events.
//
// The window properties this script defines, the only globals of the page besides its
// own ES modules:
//   __MIRROWVALE__         the bridge itself (frozen, not writable);
//   __mirrowvaleReceive    the window's receiver of events, which the native side calls
//                          (frozen, not writable; the test host's page has none);
//   __mirrowvaleBridgeKit  the installer; it exists only until install() has run.
(function () {
  const BRIDGE_ADDRESS = '/__bridge';
  const TOKEN_HEADER = 'X-Mirrowvale-Token';
  const OUTCOME_HEADER = 'X-Mirrowvale-Outcome';
  const NO_ANSWER = 'Mirrowvale\'s page bridge got no answer to a call.';
  const NOT_JSON = 'Mirrowvale received an answer that is not JSON.';

  function describe(error) {
    return String((error && error.message) || error);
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
      const text = await response.text();
      let value;
      try {
        value = JSON.parse(text);
      } catch (error) {
        throw NOT_JSON;
      }
      if (outcome === 'resolved') return value;
      throw value;
    }

    // A message lists its plain members first (kind, then the command's name) and the
    // arguments last, so the native side can always tell which call a message it cannot
    // read was, and reject it with the reason.
    function call(bodyText) {
      return post(bodyText).then(answerOf, function (error) { throw describe(error); });
    }

    function invokeWithArgumentsText(cmd, argumentsText) {
      return call('{"kind":"invoke","cmd":' + JSON.stringify(String(cmd)) + ',"args":' + argumentsText + '}');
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
        Array.from(handlers).forEach(function (handler) { handOut(handler, event, payload); });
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
      waiting.forEach(function (payload) { handOut(handler, name, payload); });
      return Promise.resolve(function unlisten() {
        const handlers = listeners.get(name);
        if (handlers) handlers.delete(handler);
      });
    }

    Object.defineProperty(window, '__MIRROWVALE__', {
      value: Object.freeze({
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
          openUrl: function (url) { return call(JSON.stringify({ kind: 'open-url', url: String(url) })); },
        }),
      }),
      enumerable: true,
    });
    EVENT_PATHS[eventPath](deliver);
    // Events held back natively while the page loaded go out once this arrives.
    post('{"kind":"ready"}').catch(function () {});
  }

  const EVENT_PATHS = {
    // The window evaluates a call of deliver() with the name and the payload as JSON
    // text, parsed here, so nothing it hands over can run as code.
    'window-scripts': function (deliver) {
      Object.defineProperty(window, '__mirrowvaleReceive', {
        value: Object.freeze({
          deliver: function (event, jsonText) {
            let payload;
            try {
              payload = JSON.parse(jsonText);
            } catch (error) {
              console.error('Mirrowvale received the event ' + event + ' without a JSON payload.');
              return;
            }
            deliver(event, payload);
          },
        }),
      });
    },
    'server-sent-events': function (deliver) {
      const source = new EventSource('/__events');
      source.onmessage = function (message) {
        const data = JSON.parse(message.data);
        deliver(data.event, data.payload);
      };
    },
  };

  Object.defineProperty(window, '__mirrowvaleBridgeKit', {
    value: Object.freeze({ install: installBridge }),
    configurable: true,
  });
})();
