// The warning bar above the page that tells the user the library file is behind the page.
// Many flows save without waiting for the save, so the bar, not the flows, tells the user
// when a save failed. It lives outside the page content area, so page changes keep it, and
// it stays until a save succeeds: every save writes the whole library, so one success
// brings the file level with what the page shows.

import { describeError } from './error-text.js';

const NOTICE_ID = 'librarySaveNotice';
const NOTICE_SENTENCE =
  'Mirrowvale could not save your library. What you see here is not on disk yet; Mirrowvale tries again with your next change.';

function noticeLine(className, text) {
  const line = document.createElement('p');
  line.className = className;
  line.textContent = text;
  return line;
}

// The bar's text is put in anew each time, so a screen reader announces every failure, and
// the latest failure's reason is the one shown.
export function showLibrarySaveFailure(error) {
  const notice = document.getElementById(NOTICE_ID);
  if (!notice) return;
  notice.replaceChildren(
    noticeLine('library-save-notice-sentence', NOTICE_SENTENCE),
    noticeLine('library-save-notice-detail', describeError(error))
  );
  notice.hidden = false;
}

export function clearLibrarySaveFailure() {
  const notice = document.getElementById(NOTICE_ID);
  if (!notice || notice.hidden) return;
  notice.hidden = true;
  notice.replaceChildren();
}
