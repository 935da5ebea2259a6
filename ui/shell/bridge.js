'use strict';
// The page's bridge to the native side, installed before the page's own script runs.
// It exposes window.__MIRROWVALE__ with core.invoke, event.listen and opener.openUrl;
// a transport carries calls out and brings answers and events back. The window uses
// the web view's script messages; the test host uses HTTP and server-sent events.
(function () {
  function installBridge(transport) {
    const pending = new Map();
    const listeners = new Map();
    // Events that arrived before anyone listened to their name wait here, in order.
    const undelivered = new Map();
    let nextCallId = 1;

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
  // this script in the app's own main frame, not from a frame of another origin.
  function webkitTransport(token) {
    const channel = window.webkit.messageHandlers.mirrowvale;
    return {
      send: function (message) {
        channel.postMessage(JSON.stringify(Object.assign({ token: token }, message)));
      },
      connect: function (receiver) {
        Object.defineProperty(window, '__mirrowvaleReceive', { value: Object.freeze(receiver) });
        channel.postMessage(JSON.stringify({ token: token, kind: 'ready' }));
      },
    };
  }

  // HTTP to the test host: calls by POST, events as server-sent events.
  function httpTransport() {
    let receiver = null;
    function post(path, body, id) {
      fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
        .then(function (response) { return response.json(); })
        .then(function (answer) {
          if (Object.prototype.hasOwnProperty.call(answer, 'ok')) receiver.settle(id, true, answer.ok);
          else receiver.settle(id, false, answer.error);
        })
        .catch(function (error) { receiver.settle(id, false, String((error && error.message) || error)); });
    }
    return {
      send: function (message) {
        if (message.kind === 'invoke') post('/__invoke', { cmd: message.cmd, args: message.args }, message.id);
        else post('/__open-url', { url: message.url }, message.id);
      },
      connect: function (r) {
        receiver = r;
        const source = new EventSource('/__events');
        source.onmessage = function (message) {
          const data = JSON.parse(message.data);
          receiver.deliver(data.event, data.payload);
        };
      },
    };
  }

  window.__mirrowvaleBridgeKit = Object.freeze({
    install: installBridge,
    webkitTransport: webkitTransport,
    httpTransport: httpTransport,
  });
})();
