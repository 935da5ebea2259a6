// The character editor's full-width layout and its Test Chat. The navigation rail leaves
// both behind whenever it marks the page being opened (`leaveCharacterEditor`), so
// neither outlives the editor; the editor turns its layout back on after that.

// The character editor's Test Chat, never stored in the library.
export let characterEditorTestChat = null;

export function setCharacterEditorMode(isActive) {
  document.body.classList.toggle('character-editor-mode', Boolean(isActive));
}

export function setCharacterEditorTestChat(testChat) {
  characterEditorTestChat = testChat;
}

// A Test Chat reply still on its way finds no Test Chat any more and is dropped.
export function leaveCharacterEditor() {
  setCharacterEditorMode(false);
  characterEditorTestChat = null;
}

// A deleted scenario no longer stands in for the draft's own scenario in the Test Chat.
export function forgetCharacterEditorTestChatScenario(scenarioId) {
  if (characterEditorTestChat && characterEditorTestChat.scenarioId === scenarioId) {
    characterEditorTestChat.scenarioId = '';
  }
}
