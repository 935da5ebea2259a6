// The persona editor's state between its opening and its save. The draft itself lives in
// the editor's controls.

// The index of the persona being edited; null while a new one is created.
export let editingPersonaIndex = null;
// The id of that persona when the editor opened. Indexes move when a persona before it is
// deleted meanwhile (on the phone, say); the id tells the save which persona is its own.
export let editingPersonaId = '';
// The image a save will store: the persona's own when editing, or the one chosen since.
export let selectedPersonaImageData = '';

export function openPersonaEditorState(index, id, imageData) {
  editingPersonaIndex = index;
  editingPersonaId = id;
  selectedPersonaImageData = imageData;
}

export function setEditingPersonaIndex(index) {
  editingPersonaIndex = index;
}

export function setSelectedPersonaImageData(imageData) {
  selectedPersonaImageData = imageData;
}
