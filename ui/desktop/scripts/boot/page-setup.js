// What the page sets up once, before its boot steps: the page functions that lower layers
// call by name, the delegated listeners through which every control of the page, the
// static markup's and the chat page's alike, reaches its action, and what the page does
// when its window is about to close.

import { PAGE_FUNCTIONS } from './page-function-table.js';
import { bindChatPageControls } from '../chat/chat-page-controls.js';
import { flushPendingChatMemorySaves } from '../chat/per-chat-settings.js';
import { installCharacterEditorGuards } from '../editors/characters/editor/character-editor-tracking.js';
import { getDesktopEventApi } from '../shell/desktop-bridge.js';
import { bindPageControls, providePageFunctions } from '../shell/page-functions.js';

// The window waits for the page's saves before it closes; the saves that wait for the user to
// stop typing are asked for now, so it waits for those too.
function listenForWindowClose() {
  const events = getDesktopEventApi();
  if (!events || typeof events.listen !== 'function') return;
  Promise.resolve()
    .then(() => events.listen('window-closing', flushPendingChatMemorySaves))
    .catch((error) => console.warn('Mirrowvale could not listen for its window closing.', error));
}

export function setUpPage(root) {
  providePageFunctions(PAGE_FUNCTIONS);
  bindPageControls(root);
  bindChatPageControls(root);
  installCharacterEditorGuards(root, root.defaultView || window);
  listenForWindowClose();
}
