// A desktop bridge whose commands answer from `handlers` (a value, a promise, or a
// function of the arguments and the call's number); every call is recorded with a copy
// of its arguments as they were sent. An unknown command is refused as the app refuses it.
//
//   const bridge = fakeBridge({ save_app_data: () => null });
//   const page = await loadPage({ markup: true, setup: bridge.install });
export function fakeBridge(handlers) {
  const calls = [];
  const invoke = (name, args) => {
    calls.push({ name, args: JSON.parse(JSON.stringify(args === undefined ? {} : args)) });
    const handler = handlers[name];
    if (handler === undefined) return Promise.reject('Command ' + name + ' not found');
    return Promise.resolve().then(() => (typeof handler === 'function' ? handler(args, calls.length) : handler));
  };
  return {
    calls,
    names: () => calls.map((call) => call.name),
    install: (window) => { window.__MIRROWVALE__ = { core: { invoke } }; },
  };
}
