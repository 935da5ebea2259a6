// The invoke function of the bridge the desktop shell injects, or null when the page
// runs outside the app. Looked up afresh on every call.
export function getDesktopInvoke() {
  const bridge = window.__MIRROWVALE__;
  const invoke = bridge && bridge.core && bridge.core.invoke;
  return typeof invoke === 'function' ? invoke : null;
}

// Prepares a call with its arguments as they are now, or null outside the app: the
// preparer returns a function that sends them later. It throws, sending nothing, when JSON
// has no text for the arguments. The shell's bridge writes their text at once; a bridge
// without that way in gets the arguments read back from a text of them.
export function getDesktopCallPreparer() {
  const bridge = window.__MIRROWVALE__;
  const prepare = bridge && bridge.core && bridge.core.prepareCall;
  if (typeof prepare === 'function') return prepare;
  const invoke = getDesktopInvoke();
  return (
    invoke
    && ((cmd, args) => {
      const argumentsText = JSON.stringify(args);
      return () => invoke(cmd, JSON.parse(argumentsText));
    })
  );
}

// The shell's event interface (its `listen` registers a handler for a named event), or
// null when the page runs outside the app. Looked up afresh on every call.
export function getDesktopEventApi() {
  const bridge = window.__MIRROWVALE__;
  const events = bridge && bridge.event;
  return events && typeof events === 'object' ? events : null;
}

// Where the window saves the page's downloads: follow(address) resolves with the saved
// file's path once it is on disk, or rejects with why it is not. Null where the browser
// saves downloads on its own (the test host's browser, the page outside the app).
export function getDesktopDownloads() {
  const bridge = window.__MIRROWVALE__;
  const downloads = bridge && bridge.downloads;
  return downloads && typeof downloads.follow === 'function' ? downloads : null;
}
