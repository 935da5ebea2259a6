// One generation from the Generate button: checks, the native call with its progress
// events, adding the image to the character's gallery and saving, and the clean-up when
// anything fails. Also the Delete button of a finished result.

import { applyCharacterImages, getCharacterImages } from '../library/characters.js';
import { characters } from '../library/library-state.js';
import { saveCharactersToStorage } from '../library/save-queue.js';
import { getDesktopInvoke } from '../shell/desktop-bridge.js';
import { describeError } from '../shell/error-text.js';
import { holdImageStudioRuntime } from '../shell/navigation-rail.js';
import { refreshImageStudioCharacterPreview } from './character-preview.js';
import { listenToImageStudioComfyMessages } from './comfyui-progress.js';
import { listenToImageStudioEvent } from './event-listeners.js';
import { setImageStudioGenerateButton } from './generate-button.js';
import { findImageStudioCharacterAgain, rememberImageStudioCharacter } from './generation-character.js';
import { deleteImageStudioOutputCopy } from './output-copies.js';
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
function describeImageStudioProgress(payload) {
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

function checkGenerationRequest(character, reference, prompt) {
  if (!character) return 'Choose a character first.';
  if (!reference) return 'This character needs at least one reference image first.';
  if (!prompt) return 'Describe the image you want Image Studio to generate.';
  return '';
}

// The image joins the gallery of the character the generation started with, found again
// after the wait: characters deleted or moved meanwhile never put it on another one, and
// one saved in its editor meanwhile still gets it. Returns whether it was added (an
// identical image already there is not added twice).
async function addToGallery(origin, image) {
  const character = findImageStudioCharacterAgain(characters, origin);
  if (!character) {
    throw new Error('The image was generated, but its character is no longer in your library.');
  }
  const images = getCharacterImages(character);
  if (images.includes(image)) return false;
  applyCharacterImages(character, images.concat(image));
  setImageStudioGeneratedImage(image, true, character);
  try {
    await saveCharactersToStorage();
  } catch (error) {
    applyCharacterImages(
      character,
      getCharacterImages(character).filter((entry) => entry !== image)
    );
    setImageStudioGeneratedImage(image, false);
    throw new Error('The image was generated, but Mirrowvale could not add it to the character gallery: ' + describeError(error));
  }
  return true;
}

async function runGeneration(invoke, origin, request) {
  const response = await invoke('generate_image_studio_image', { request });
  const image = response && typeof response.imageData === 'string' ? response.imageData : '';
  setImageStudioGeneratedImage(image, false);
  if (!image) throw new Error('Image Studio finished without returning an image.');
  await addToGallery(origin, image);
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

  const origin = rememberImageStudioCharacter(characters, character, reference);
  // Leaving the page while the image is made stops Image Studio only once it is done.
  const releaseRuntime = holdImageStudioRuntime();
  setImageStudioGenerationRunning(true);
  setImageStudioGeneratedImage('', false);
  setImageStudioGenerationState('generating', 'Preparing generation...');
  resetImageStudioProgressState();
  setImageStudioGenerateButton(false);
  startImageStudioElapsedTimer();
  renderImageStudioResult();

  await listenToImageStudioEvent(PROGRESS_EVENT, showProgressEvent);
  await listenToImageStudioComfyMessages();
  try {
    setImageStudioStatusText('Preparing image generation...');
    await runGeneration(invoke, origin, { prompt, referenceImageData: reference });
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
    releaseRuntime();
  }
}

// Removes the shown image from the gallery it was added to (when this page added it) and
// deletes ComfyUI's copy. A failed save ends the deletion: the panel keeps the image and
// its Delete button, so the user can try again.
export async function deleteImageStudioResult() {
  const image = imageStudioGeneratedImageData;
  const character = imageStudioGeneratedCharacter;
  if (image && imageStudioGeneratedImageWasAdded && character && characters.includes(character)) {
    applyCharacterImages(
      character,
      getCharacterImages(character).filter((entry) => entry !== image)
    );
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
