// The lorebook editor's state between its opening and its save. The draft itself lives in
// the editor's controls.

// The index in `lorebooks` of the lorebook being edited, or null while a new one is made.
export let editingLorebookIndex = null;
// The lorebook record the editor opened, or null while creating. Its id tells the save and
// Cancel which lorebook is the editor's own once others before it come or go.
export let editingLorebook = null;
// The editor's image: a data URL, or the empty text for none.
export let selectedLorebookImageData = '';

export function setEditedLorebook(index, lorebook) {
  editingLorebookIndex = index;
  editingLorebook = lorebook;
}

export function setSelectedLorebookImageData(imageData) {
  selectedLorebookImageData = imageData;
}
