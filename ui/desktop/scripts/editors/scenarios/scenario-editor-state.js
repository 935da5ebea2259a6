// The scenario editor's state between its opening and its save. The draft itself lives in
// the editor's controls.

// The index in `scenarios` of the scenario in the editor, or null while one is created.
export let editingScenarioIndex = null;
// The editor's image as a data URL, or the empty text: an image can be replaced but never
// removed, so this only ever changes to another image.
export let selectedScenarioImageData = '';

export function setEditingScenarioIndex(index) {
  editingScenarioIndex = index;
}

export function setSelectedScenarioImageData(imageData) {
  selectedScenarioImageData = imageData;
}
