// Page code the library chain benchmark runs inside the page, in Chromium and in the
// window alike. Each function is sent as its source, so it uses nothing from outside.

// One save of the whole library from the page, timed inside the page: from the request
// to the promise resolving once the native store has written the file. Page times.
export async function timeOneSave() {
  const { saveMirrowvaleData } = await import('/scripts/library/save-queue.js');
  const start = performance.now();
  await saveMirrowvaleData();
  return { start, end: performance.now() };
}

export function isHomeShown() {
  return Boolean(document.querySelector('#page .home-page'));
}

// Watches the page's main thread where no long-task observer exists (WebKitGTK): a timer
// asks to run every few milliseconds, and a tick that comes late shows how long the thread
// was busy before it. Keeps each late tick as [start, duration] in page time.
export function watchPageThread() {
  const INTERVAL_MS = 5;
  const LATE_MS = 20;
  const watch = { spans: [], last: performance.now(), on: true };
  window.__benchPageThread = watch;
  const tick = () => {
    const now = performance.now();
    if (now - watch.last > LATE_MS) watch.spans.push([watch.last, now - watch.last]);
    watch.last = now;
    if (watch.on) setTimeout(tick, INTERVAL_MS);
  };
  setTimeout(tick, INTERVAL_MS);
}

// Ends watchPageThread and hands over its late ticks.
export function pageThreadSpans() {
  const watch = window.__benchPageThread;
  watch.on = false;
  return watch.spans;
}

// An init script: keeps every long main-thread task as [start, duration] in page time.
export function observeLongTasks() {
  window.__benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__benchLongTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: 'longtask', buffered: true });
}

// An init script: the start-up video preference as a returning user's browser storage
// holds it, so the page boots straight to Home as the library's profile asks.
export function skipStartupVideo() {
  try {
    localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false');
  } catch {
    // A document without storage (the first blank one) has no page to boot.
  }
}
