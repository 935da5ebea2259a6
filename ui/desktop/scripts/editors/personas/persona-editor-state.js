// The persona editor's state between its opening and its save. The draft itself lives in
// the editor's controls.

// The index of the persona being edited; null while a new one is created.
export let editingPersonaIndex = null;
// The persona record the editor opened, or null while creating. Indexes move when a
// persona before it is added or deleted meanwhile (on the phone, say); the record's id
// tells the save and Cancel which persona is the editor's own.
export let editingPersona = null;
// The image a save will store: the persona's own when editing, or the one chosen since.
export let selectedPersonaImageData = '';

export function openPersonaEditorState(index, persona, imageData) {
  editingPersonaIndex = index;
  editingPersona = persona;
  selectedPersonaImageData = imageData;
}

// After a save the editor is done with its persona.
export function clearEditedPersona() {
  editingPersonaIndex = null;
  editingPersona = null;
}

export function setSelectedPersonaImageData(imageData) {
  selectedPersonaImageData = imageData;
}
