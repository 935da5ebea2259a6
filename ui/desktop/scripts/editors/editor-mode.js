'use strict';

// The character editor's full-width layout and its Test Chat. Every page turns both off
// when it opens, so neither outlives the editor.

function setCharacterEditorMode(isActive) {
  document.body.classList.toggle('character-editor-mode', Boolean(isActive));
}

// A Test Chat reply still on its way finds no Test Chat any more and is dropped.
function clearCharacterEditorTestChat() {
  characterEditorTestChat = null;
}
