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
