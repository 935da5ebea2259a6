'use strict';
// The page's bridge to the native side, installed before the page's own scripts run.
// It exposes window.__MIRROWVALE__ with core.invoke, event.listen and opener.openUrl;
// a transport carries calls out and brings answers and events back. The window uses
// the web view's script messages; the test host uses HTTP and server-sent events. Both
// send the same messages, {token, kind, id, ...} with the kinds "ready", "invoke" and
// "open-url", and the native side answers only those that carry this run's token.
//
// The window properties this script defines, the only globals of the page besides its
// own ES modules:
//   __MIRROWVALE__         the bridge itself (frozen, not writable);
//   __mirrowvaleReceive    the window transport's receiver of answers and events, which
//                          the native side calls (frozen, not writable);
//   __mirrowvaleBridgeKit  the installer; it exists only until install() has run.
(function () {
  function installBridge(transport) {
    delete window.__mirrowvaleBridgeKit;
    const pending = new Map();
    const listeners = new Map();
    // Events that arrived before anyone listened to their name wait here, in order.
    const undelivered = new Map();
    let nextCallId = 1;

    // A message lists its plain members first (the transport puts the token before
    // them, then kind, id and the command's name) and the arguments last, so the native
    // side can always find which call it is: a call whose arguments it cannot read is
    // then rejected with the reason, rather than left waiting for ever.
    function call(kind, fields) {
      const id = nextCallId++;
      return new Promise(function (resolve, reject) {
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          transport.send(Object.assign({ kind: kind, id: id }, fields));
        } catch (error) {
          pending.delete(id);
          reject(String((error && error.message) || error));
        }
      });
    }

    function settle(id, ok, value) {
      const waiting = pending.get(id);
      if (!waiting) return;
      pending.delete(id);
      if (ok) waiting.resolve(value);
      else waiting.reject(value);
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
          invoke: function (cmd, args) {
            return call('invoke', { cmd: String(cmd), args: args === undefined ? {} : args });
          },
        }),
        event: Object.freeze({ listen: listen }),
        opener: Object.freeze({
          openUrl: function (url) { return call('open-url', { url: String(url) }); },
        }),
      }),
      enumerable: true,
    });
    transport.connect({ settle: settle, deliver: deliver });
  }

  // Script messages of the desktop window. The token proves that a message comes from
  // this script in the app's own main frame, not from a frame of another origin. The
  // native side passes answers and events as JSON text, parsed here, so that nothing it
  // hands over can run as code.
  function webkitTransport(token) {
    const channel = window.webkit.messageHandlers.mirrowvale;
    return {
      send: function (message) {
        channel.postMessage(JSON.stringify(Object.assign({ token: token }, message)));
      },
      connect: function (receiver) {
        Object.defineProperty(window, '__mirrowvaleReceive', {
          value: Object.freeze({
            settle: function (id, ok, jsonText) {
              let value;
              try {
                value = JSON.parse(jsonText);
              } catch (error) {
                receiver.settle(id, false, 'Mirrowvale received an answer that is not JSON.');
                return;
              }
              receiver.settle(id, ok, value);
            },
            deliver: function (event, jsonText) {
              let payload;
              try {
                payload = JSON.parse(jsonText);
              } catch (error) {
                console.error('Mirrowvale received the event ' + event + ' without a JSON payload.');
                return;
              }
              receiver.deliver(event, payload);
            },
          }),
        });
        channel.postMessage(JSON.stringify({ token: token, kind: 'ready' }));
      },
    };
  }

  // HTTP to the test host: every message is posted to /__bridge, and the answer to a
  // call, {"id", "resolved", "value"}, comes back in the reply; events arrive as
  // server-sent events.
  function httpTransport(token) {
    let receiver = null;
    function post(message) {
      return fetch('/__bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(Object.assign({ token: token }, message)),
      });
    }
    return {
      send: function (message) {
        post(message)
          .then(function (response) { return response.status === 204 ? null : response.json(); })
          .then(function (answer) {
            if (!answer || answer.id !== message.id) {
              receiver.settle(message.id, false, 'Mirrowvale\'s page bridge got no answer to a call.');
              return;
            }
            receiver.settle(message.id, answer.resolved === true, answer.value);
          })
          .catch(function (error) { receiver.settle(message.id, false, String((error && error.message) || error)); });
      },
      connect: function (r) {
        receiver = r;
        const source = new EventSource('/__events');
        source.onmessage = function (message) {
          const data = JSON.parse(message.data);
          receiver.deliver(data.event, data.payload);
        };
        post({ kind: 'ready' }).catch(function () {});
      },
    };
  }

  Object.defineProperty(window, '__mirrowvaleBridgeKit', {
    value: Object.freeze({
      install: installBridge,
      webkitTransport: webkitTransport,
      httpTransport: httpTransport,
    }),
    configurable: true,
  });
})();
