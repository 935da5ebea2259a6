// What the page sets up once, before its boot steps: the page functions that lower layers
// call by name, and the delegated listeners through which every control of the page, the
// static markup's and the chat page's alike, reaches its action.

import { PAGE_FUNCTIONS } from './page-function-table.js';
import { bindChatPageControls } from '../chat/chat-page-controls.js';
import { installCharacterEditorGuards } from '../editors/characters/editor/character-editor-tracking.js';
import { bindPageControls, providePageFunctions } from '../shell/page-functions.js';

export function setUpPage(root) {
  providePageFunctions(PAGE_FUNCTIONS);
  bindPageControls(root);
  bindChatPageControls(root);
  installCharacterEditorGuards(root, root.defaultView || window);
}
