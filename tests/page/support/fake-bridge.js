// A desktop bridge whose commands answer from `handlers` (a value, a promise, or a
// function of the arguments and the call's number, counted from 1 over every command);
// every call is recorded with a copy of its arguments as they were sent. An unknown command is refused as the app refuses it,
// unless `otherwise` answers it (a value, or a function of the name and the arguments).
//
//   const bridge = fakeBridge({ save_app_data: () => null });
//   const page = await loadPage({ markup: true, setup: bridge.install });
//
// Options give the bridge the shell's other members when a page needs them:
//   events: true         `event.listen` records the page's listeners in `bridge.listeners`,
//                        and `bridge.deliver(name, payload)` hands them an event as the shell does
//   prepareCall: true    `core.prepareCall(name, args)`, the shell's way of taking a save's
//                        arguments when it is asked for and sending them later: their text is
//                        written at once, and sending answers as `invoke` with the parsed text;
//                        `bridge.texts` holds each { name, text } as it was written
//   opener: true         `opener.openUrl(url)` records each address in `bridge.opened`
// `bridge.saves` holds the libraries the page saved, in order, as it saves them.
import { copy, trackAnswer } from './waits.js';

const refuse = (name) => Promise.reject('Command ' + name + ' not found');

export function fakeBridge(handlers = {}, { otherwise, events = false, prepareCall = false, opener = false } = {}) {
  const calls = [];
  const listeners = [];
  const opened = [];
  const saves = [];
  const texts = [];
  const answer = (name, args, number) => {
    const handler = handlers[name];
    if (handler !== undefined) return typeof handler === 'function' ? handler(args, number) : handler;
    if (otherwise === undefined) return refuse(name);
    return typeof otherwise === 'function' ? otherwise(name, args) : otherwise;
  };
  const invoke = (name, args) => {
    const call = { name, args: copy(args === undefined ? {} : args) };
    const number = calls.push(call);
    if (name === 'save_app_data') saves.push(call.args.data);
    return trackAnswer(Promise.resolve().then(() => answer(name, args, number)));
  };
  const shell = { core: { invoke } };
  if (prepareCall) {
    shell.core.prepareCall = (name, args) => {
      const text = JSON.stringify(args);
      texts.push({ name, text });
      return () => invoke(name, JSON.parse(text));
    };
  }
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
    saves,
    texts,
    deliver: (name, payload) => Promise.all(listeners
      .filter((listener) => listener.name === name)
      .map((listener) => listener.handler({ event: name, payload }))),
    install: (window) => { window.__MIRROWVALE__ = shell; },
  };
}
