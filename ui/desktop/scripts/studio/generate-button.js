// The Generate button. While a generation runs it stays disabled and says so, whatever
// the status line would allow, also on a page opened again during that generation: a
// second call at the same time would put two images into ComfyUI's queue for one wish.

import { imageStudioGenerationRunning } from './studio-state.js';

const GENERATE_LABEL = 'Generate Image';
const GENERATING_LABEL = 'Generating...';

// `enabled` is what the runtime's state allows when no generation runs.
export function setImageStudioGenerateButton(enabled) {
  const button = document.getElementById('imageStudioGenerateButton');
  if (!button) return;
  button.disabled = imageStudioGenerationRunning || !enabled;
  button.textContent = imageStudioGenerationRunning ? GENERATING_LABEL : GENERATE_LABEL;
}
