// ComfyUI's live progress. The native side reads ComfyUI's progress socket during a
// generation and hands each message on as an event, so the page itself never connects to
// ComfyUI. The messages only show that sampling is under way; the app's own progress
// events carry the stages. A generation without them (no socket, or no relay) loses
// nothing but the step count.

import { renderImageStudioResult } from './result-panel.js';
import { listenToImageStudioEvent } from './event-listeners.js';
import { imageStudioGenerationRunning, imageStudioGenerationState, setImageStudioGenerationState } from './studio-state.js';

const COMFYUI_MESSAGE_EVENT = 'image-studio-comfyui-message';
const SAMPLING_TEXT = 'Image Studio is actively generating the image...';

const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);

// The text of a "progress" message: the sampler's step is added when ComfyUI names both
// the step and the number of steps.
/** @internal Exported for its tests. */
export function describeImageStudioSampling(data) {
  const value = data && typeof data === 'object' ? data.value : undefined;
  const max = data && typeof data === 'object' ? data.max : undefined;
  return isNumber(value) && isNumber(max) ? `${SAMPLING_TEXT} Step ${value} of ${max}.` : SAMPLING_TEXT;
}

// Messages belong to a generation of this page that is drawn as running; one that comes
// when none runs (the relay and the reply travel apart), or after a stage turned the panel
// to an error, is dropped.
function handleImageStudioComfyMessage(event) {
  const message = event && event.payload;
  if (!imageStudioGenerationRunning || imageStudioGenerationState !== 'generating') return;
  if (!message || typeof message !== 'object') return;
  if (message.type === 'progress') {
    setImageStudioGenerationState('generating', describeImageStudioSampling(message.data));
    renderImageStudioResult();
  } else if (message.type === 'status' || message.type === 'executing') {
    renderImageStudioResult();
  }
}

export function listenToImageStudioComfyMessages() {
  return listenToImageStudioEvent(COMFYUI_MESSAGE_EVENT, handleImageStudioComfyMessage);
}
