// The character editor's full-width layout and its Test Chat. Every page turns both off
// when it opens, so neither outlives the editor.

// The character editor's Test Chat, never stored in the library.
export let characterEditorTestChat = null;

export function setCharacterEditorMode(isActive) {
  document.body.classList.toggle('character-editor-mode', Boolean(isActive));
}

// A Test Chat reply still on its way finds no Test Chat any more and is dropped.
export function clearCharacterEditorTestChat() {
  characterEditorTestChat = null;
}
