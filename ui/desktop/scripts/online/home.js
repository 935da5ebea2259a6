'use strict';

// The Home page: the Shared Library view, shown after the library has loaded.
function showHome() {
  if (typeof setSidebarActivePage === 'function') setSidebarActivePage('home');
  if (typeof setCharacterEditorMode === 'function') setCharacterEditorMode(false);
  if (typeof clearCharacterEditorTestChat === 'function') clearCharacterEditorTestChat();
  document.getElementById('page').innerHTML = '<section class="home-page"><h2>Home</h2></section>';
}
