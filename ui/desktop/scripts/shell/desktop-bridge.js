// The invoke function of the bridge the desktop shell injects, or null when the page
// runs outside the app. Looked up afresh on every call.
export function getDesktopInvoke() {
  const bridge = window.__MIRROWVALE__;
  const invoke = bridge && bridge.core && bridge.core.invoke;
  return typeof invoke === 'function' ? invoke : null;
}
