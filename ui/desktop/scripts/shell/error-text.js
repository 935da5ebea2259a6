// How a failure reads in the page's dialogs and notices.

// A native failure arrives as its own sentence; an error the page raised itself is
// shown the way the browser names it.
export function describeError(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof error.message === 'string') return 'Error: ' + error.message;
  return String(error);
}
