// One generation from the Generate button: checks, the native call with its progress
// events, adding the image to the character's gallery and saving, and the clean-up when
// anything fails. Also the Delete button of a finished result.

import { applyCharacterImages, getCharacterImages } from '../library/characters.js';
import { characters } from '../library/library-state.js';
import { saveCharactersToStorage } from '../library/save-queue.js';
import { getDesktopEventApi, getDesktopInvoke } from '../shell/desktop-bridge.js';
import { describeError } from '../shell/error-text.js';
import { refreshImageStudioCharacterPreview } from './character-preview.js';
import { setImageStudioGenerateButton } from './generate-button.js';
import { deleteImageStudioOutputCopy } from './output-copies.js';
import { connectImageStudioSocket } from './progress-socket.js';
import { getImageStudioReferenceImage, refreshImageStudioReferenceOptions } from './reference-choice.js';
import {
  renderImageStudioResult,
  resetImageStudioProgressState,
  startImageStudioElapsedTimer,
  stopImageStudioElapsedTimer,
} from './result-panel.js';
import { setImageStudioStatusText } from './runtime-status.js';
import {
  IMAGE_STUDIO_IDLE_MESSAGE,
  getImageStudioCharacter,
  imageStudioGeneratedCharacter,
  imageStudioGeneratedImageData,
  imageStudioGeneratedImageWasAdded,
  imageStudioGenerationRunning,
  setImageStudioGeneratedImage,
  setImageStudioGenerationRunning,
  setImageStudioGenerationState,
} from './studio-state.js';

const PROGRESS_EVENT = 'image-studio-progress';

// A progress event's text with the job id under it, unless the text already names it.
export function describeImageStudioProgress(payload) {
  const message = String((payload && payload.message) || '') || 'Generating image locally...';
  const jobId = payload && payload.promptId ? String(payload.promptId) : '';
  return {
    message,
    shown: jobId && !message.includes(jobId) ? `${message}\n\nJob ID: ${jobId}` : message,
    failed: Boolean(payload) && (payload.stage === 'error' || payload.stage === 'timeout'),
  };
}

// Events belong to the generation that is running; one that comes after its call ended
// (the reply and the events travel apart) is dropped.
function showProgressEvent(event) {
  if (!imageStudioGenerationRunning) return;
  const progress = describeImageStudioProgress(event && event.payload);
  setImageStudioGenerationState(progress.failed ? 'error' : 'generating', progress.shown);
  renderImageStudioResult();
  setImageStudioStatusText(progress.message);
}

// The listener is registered once and stays: the bridge keeps events that arrive while
// nobody listens and hands them to the next listener, which would replay a finished
// generation's last stages at the start of the next one.
let progressListener = null;

function listenToProgress() {
  const events = getDesktopEventApi();
  if (progressListener || !events || typeof events.listen !== 'function') return progressListener;
  progressListener = Promise.resolve()
    .then(() => events.listen(PROGRESS_EVENT, showProgressEvent))
    .catch((error) => {
      // Without it the generation runs without its stages; the next one tries again.
      console.warn('Mirrowvale could not listen for Image Studio progress.', error);
      progressListener = null;
    });
  return progressListener;
}

function checkGenerationRequest(character, reference, prompt) {
  if (!character) return 'Choose a character first.';
  if (!reference) return 'This character needs at least one reference image first.';
  if (!prompt) return 'Describe the image you want Image Studio to generate.';
  return '';
}

// The image joins the gallery of the character the generation started with, found again
// as a record: characters deleted or moved meanwhile never put it on another one. Returns
// whether it was added (an identical image already there is not added twice).
async function addToGallery(character, image) {
  if (!characters.includes(character)) {
    throw new Error('The image was generated, but its character is no longer in your library.');
  }
  const images = getCharacterImages(character);
  if (images.includes(image)) return false;
  applyCharacterImages(character, images.concat(image));
  setImageStudioGeneratedImage(image, true, character);
  try {
    await saveCharactersToStorage();
  } catch (error) {
    applyCharacterImages(character, getCharacterImages(character).filter((entry) => entry !== image));
    setImageStudioGeneratedImage(image, false);
    throw new Error('The image was generated, but Mirrowvale could not add it to the character gallery: ' + describeError(error));
  }
  return true;
}

async function runGeneration(invoke, character, request) {
  const response = await invoke('generate_image_studio_image', { request });
  const image = response && typeof response.imageData === 'string' ? response.imageData : '';
  setImageStudioGeneratedImage(image, false);
  if (!image) throw new Error('Image Studio finished without returning an image.');
  await addToGallery(character, image);
}

async function showGenerationFailure(error) {
  const text = describeError(error);
  if (imageStudioGeneratedImageData && !imageStudioGeneratedImageWasAdded) {
    await deleteImageStudioOutputCopy(imageStudioGeneratedImageData);
  }
  setImageStudioGeneratedImage('', false);
  setImageStudioGenerationState('error', 'Generation failed.\n\n' + text);
  renderImageStudioResult();
  setImageStudioStatusText('Image generation failed: ' + text);
  alert('Image Studio could not generate this image.\n\n' + text);
}

export async function generateImageStudioImage() {
  const invoke = getDesktopInvoke();
  const promptField = document.getElementById('imageStudioPrompt');
  if (!invoke || !promptField || !document.getElementById('imageStudioReference')) return;
  if (imageStudioGenerationRunning) return;
  const character = getImageStudioCharacter();
  const reference = character ? getImageStudioReferenceImage(character) : '';
  const prompt = promptField.value.trim();
  const problem = checkGenerationRequest(character, reference, prompt);
  if (problem) {
    alert(problem);
    return;
  }

  setImageStudioGenerationRunning(true);
  setImageStudioGeneratedImage('', false);
  setImageStudioGenerationState('generating', 'Preparing generation...');
  resetImageStudioProgressState();
  setImageStudioGenerateButton(false);
  await connectImageStudioSocket();
  startImageStudioElapsedTimer();
  renderImageStudioResult();

  await listenToProgress();
  try {
    setImageStudioStatusText('Preparing image generation...');
    await runGeneration(invoke, character, { prompt, referenceImageData: reference });
    setImageStudioGenerationState('success');
    stopImageStudioElapsedTimer();
    refreshImageStudioCharacterPreview();
    refreshImageStudioReferenceOptions();
    renderImageStudioResult();
    setImageStudioStatusText('Image generated successfully and added to the character gallery.');
  } catch (error) {
    await showGenerationFailure(error);
  } finally {
    stopImageStudioElapsedTimer();
    setImageStudioGenerationRunning(false);
    setImageStudioGenerateButton(true);
  }
}

// Removes the shown image from the gallery it was added to (when this page added it) and
// deletes ComfyUI's copy. A failed save ends the deletion: the panel keeps the image and
// its Delete button, so the user can try again.
export async function deleteImageStudioResult() {
  const image = imageStudioGeneratedImageData;
  const character = imageStudioGeneratedCharacter;
  if (image && imageStudioGeneratedImageWasAdded && character && characters.includes(character)) {
    applyCharacterImages(character, getCharacterImages(character).filter((entry) => entry !== image));
    try {
      await saveCharactersToStorage();
    } catch (error) {
      console.error('Mirrowvale could not save the library after deleting an Image Studio result.', error);
      return;
    }
    refreshImageStudioCharacterPreview();
    refreshImageStudioReferenceOptions();
  }
  await deleteImageStudioOutputCopy(image);
  setImageStudioGeneratedImage('', false);
  setImageStudioGenerationState('idle', IMAGE_STUDIO_IDLE_MESSAGE);
  resetImageStudioProgressState();
  renderImageStudioResult();
}
