// The scenario editor's state between its opening and its save. The draft itself lives in
// the editor's controls.

// The index in `scenarios` of the scenario in the editor, or null while one is created.
export let editingScenarioIndex = null;
// The scenario record the editor opened, or null while creating. Its id tells the save and
// Cancel which scenario is the editor's own once others before it come or go.
export let editingScenario = null;
// The editor's image as a data URL, or the empty text: an image can be replaced but never
// removed, so this only ever changes to another image.
export let selectedScenarioImageData = '';

export function setEditedScenario(index, scenario) {
  editingScenarioIndex = index;
  editingScenario = scenario;
}

export function setSelectedScenarioImageData(imageData) {
  selectedScenarioImageData = imageData;
}
