// The invoke function of the bridge the desktop shell injects, or null when the page
// runs outside the app. Looked up afresh on every call.
export function getDesktopInvoke() {
  const bridge = window.__MIRROWVALE__;
  const invoke = bridge && bridge.core && bridge.core.invoke;
  return typeof invoke === 'function' ? invoke : null;
}

// A call whose arguments the caller already holds as JSON text, or null outside the
// app. The shell's bridge sends the text as it is; a bridge without that way in gets the
// arguments parsed from it.
export function getDesktopInvokeWithArgumentsText() {
  const bridge = window.__MIRROWVALE__;
  const withText = bridge && bridge.core && bridge.core.invokeWithArgumentsText;
  if (typeof withText === 'function') return withText;
  const invoke = getDesktopInvoke();
  return invoke && ((cmd, argumentsText) => invoke(cmd, JSON.parse(argumentsText)));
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
