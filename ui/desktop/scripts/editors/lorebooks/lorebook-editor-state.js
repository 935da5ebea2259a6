// The lorebook editor's state between its opening and its save. The draft itself lives in
// the editor's controls.

// The index in `lorebooks` of the lorebook being edited, or null while a new one is made.
export let editingLorebookIndex = null;
// The editor's image: a data URL, or the empty text for none.
export let selectedLorebookImageData = '';

export function setEditingLorebookIndex(index) {
  editingLorebookIndex = index;
}

export function setSelectedLorebookImageData(imageData) {
  selectedLorebookImageData = imageData;
}
