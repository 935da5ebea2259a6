// A desktop bridge whose commands answer from `handlers` (a value, a promise, or a
// function of the arguments and the call's number); every call is recorded with a copy
// of its arguments as they were sent. An unknown command is refused as the app refuses it,
// unless `otherwise` answers it (a value, or a function of the name and the arguments).
//
//   const bridge = fakeBridge({ save_app_data: () => null });
//   const page = await loadPage({ markup: true, setup: bridge.install });
//
// Options give the bridge the shell's other members when a page needs them:
//   events: true         `event.listen` records the page's listeners in `bridge.listeners`,
//                        and `bridge.deliver(name, payload)` hands them an event as the shell does
//   argumentsText: true  `core.invokeWithArgumentsText(name, text)`, the shell's way of sending
//                        a library text written once, answered as `invoke` with the parsed text
//   opener: true         `opener.openUrl(url)` records each address in `bridge.opened`
// `bridge.saves()` lists the libraries the page saved, in order.
import { copy, trackAnswer } from './waits.js';

const refuse = (name) => Promise.reject('Command ' + name + ' not found');

export function fakeBridge(handlers = {}, { otherwise, events = false, argumentsText = false, opener = false } = {}) {
  const calls = [];
  const listeners = [];
  const opened = [];
  const answer = (name, args) => {
    const handler = handlers[name];
    if (handler !== undefined) return typeof handler === 'function' ? handler(args, calls.length) : handler;
    if (otherwise === undefined) return refuse(name);
    return typeof otherwise === 'function' ? otherwise(name, args) : otherwise;
  };
  const invoke = (name, args) => {
    calls.push({ name, args: copy(args === undefined ? {} : args) });
    return trackAnswer(Promise.resolve().then(() => answer(name, args)));
  };
  const shell = { core: { invoke } };
  if (argumentsText) shell.core.invokeWithArgumentsText = (name, text) => invoke(name, JSON.parse(text));
  if (events) {
    shell.event = {
      listen: async (name, handler) => {
        listeners.push({ name, handler });
        return () => {};
      },
    };
  }
  if (opener) shell.opener = { openUrl: (url) => { opened.push(url); return trackAnswer(Promise.resolve()); } };
  return {
    calls,
    listeners,
    opened,
    names: () => calls.map((call) => call.name),
    saves: () => calls.filter((call) => call.name === 'save_app_data').map((call) => call.args.data),
    deliver: (name, payload) => Promise.all(listeners
      .filter((listener) => listener.name === name)
      .map((listener) => listener.handler({ event: name, payload }))),
    install: (window) => { window.__MIRROWVALE__ = shell; },
  };
}
