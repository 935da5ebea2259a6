// The runtime card: the status line with what Image Studio is doing and the Start button.
// The status is read when the page opens and after a start, never on a timer. While a
// generation of this page runs, the status line tells its stages and ComfyUI's queue
// holds its job, so the runtime check neither writes the line nor clears the queue.

import { getDesktopInvoke } from '../shell/desktop-bridge.js';
import { describeError } from '../shell/error-text.js';
import { setImageStudioGenerateButton } from './generate-button.js';
import {
  imageStudioGenerationRunning,
  imageStudioSessionPrepared,
  recordImageStudioStatusText,
  setImageStudioSessionPrepared,
} from './studio-state.js';

const READY_TEXT = 'Image Studio is ready. Generation stays on this PC.';

export function setImageStudioStatusText(text) {
  recordImageStudioStatusText(text);
  const line = document.getElementById('imageStudioStatus');
  if (line) line.textContent = text;
}

function setStartButton(enabled, label) {
  const button = document.getElementById('imageStudioStartButton');
  if (!button) return;
  button.disabled = !enabled;
  button.textContent = label;
}

// ComfyUI may still hold jobs of an earlier session (a page closed mid-generation), which
// would run before the user's own; the queue is cleared once per opening of the page.
async function prepareRunningSession(invoke) {
  if (imageStudioSessionPrepared) {
    setImageStudioStatusText(READY_TEXT);
    return;
  }
  setImageStudioStatusText('Image Studio is running. Clearing any stale generation queue...');
  try {
    await invoke('prepare_image_studio_session');
    setImageStudioSessionPrepared(true);
    setImageStudioStatusText(READY_TEXT);
  } catch (error) {
    setImageStudioStatusText('Image Studio is running, but queue cleanup failed: ' + describeError(error));
  }
}

export async function refreshImageStudioStatus() {
  const invoke = getDesktopInvoke();
  if (!document.getElementById('imageStudioStatus') || !invoke) return;
  // A generation that ends while the check waits has written its outcome to the line,
  // which the check must not replace either.
  const generationWasRunning = imageStudioGenerationRunning;
  const generationOwnsLine = () => generationWasRunning || imageStudioGenerationRunning;
  const showRuntimeText = (text) => {
    if (!generationOwnsLine()) setImageStudioStatusText(text);
  };
  let status;
  try {
    status = (await invoke('image_studio_status')) || {};
  } catch (error) {
    showRuntimeText('Mirrowvale could not check Image Studio: ' + describeError(error));
    setImageStudioGenerateButton(false);
    return;
  }
  const message = typeof status.message === 'string' ? status.message : '';
  if (!status.installed) {
    showRuntimeText(message || 'Image Studio add-on was not found.');
    setStartButton(false, 'Start Image Studio');
    setImageStudioGenerateButton(false);
    return;
  }
  if (status.running) {
    setStartButton(false, 'Image Studio Running');
    setImageStudioGenerateButton(true);
    // Clearing the queue now would interrupt the generation's own job and fail it.
    if (!generationOwnsLine()) await prepareRunningSession(invoke);
    return;
  }
  showRuntimeText(message || 'Image Studio is installed but not running.');
  setStartButton(true, 'Start Image Studio');
  // A generation starts the runtime itself.
  setImageStudioGenerateButton(true);
}

export async function startImageStudioRuntime() {
  const invoke = getDesktopInvoke();
  if (!invoke) return;
  setStartButton(false, 'Starting...');
  setImageStudioStatusText('Starting Image Studio. The first launch can take a moment...');
  try {
    await invoke('start_image_studio');
  } catch (error) {
    setImageStudioStatusText('Image Studio could not start: ' + describeError(error));
    setStartButton(true, 'Start Image Studio');
    return;
  }
  setImageStudioSessionPrepared(false);
  await refreshImageStudioStatus();
}
