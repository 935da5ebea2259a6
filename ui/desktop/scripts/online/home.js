// The Home page: the Shared Library view, shown after the library has loaded.

import { clearCharacterEditorTestChat, setCharacterEditorMode } from '../editors/editor-mode.js';
import { setSidebarActivePage } from '../shell/navigation-rail.js';

export function showHome() {
  setSidebarActivePage('home');
  setCharacterEditorMode(false);
  clearCharacterEditorTestChat();
  document.getElementById('page').innerHTML = '<section class="home-page"><h2>Home</h2></section>';
}
