// The preview panel of Image Studio, drawn from the generation state: the progress of a
// running generation with its elapsed time, a failure, the finished image with its
// actions, or the placeholder.

import { keepDataImageSource } from '../library/image-sources.js';
import { escapeHtml } from '../shell/markdown.js';
import {
  IMAGE_STUDIO_IDLE_MESSAGE,
  imageStudioElapsedSeconds,
  imageStudioElapsedTimer,
  imageStudioGeneratedImageData,
  imageStudioGenerationMessage,
  imageStudioGenerationState,
  setImageStudioElapsedSeconds,
  setImageStudioElapsedTimer,
} from './studio-state.js';

const ELAPSED_TICK_MS = 1000;

const GENERATING_REMINDER =
  'Image generation runs locally and may take a couple of minutes, especially while the model is loading.';

function twoDigits(value) {
  return String(value).padStart(2, '0');
}

// Minutes are never folded into hours: a long first load reads 125:00, not 2:05:00.
/** @internal Exported for its tests. */
export function formatImageStudioElapsed(seconds) {
  const value = Number(seconds);
  const whole = Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
  return `${twoDigits(Math.floor(whole / 60))}:${twoDigits(whole % 60)}`;
}

export function stopImageStudioElapsedTimer() {
  if (imageStudioElapsedTimer !== null) clearInterval(imageStudioElapsedTimer);
  setImageStudioElapsedTimer(null);
}

export function resetImageStudioProgressState() {
  setImageStudioElapsedSeconds(0);
  stopImageStudioElapsedTimer();
}

// Each tick rewrites only the counter's text: redrawing the panel would rebuild the
// loader and restart its animation every second.
export function startImageStudioElapsedTimer() {
  stopImageStudioElapsedTimer();
  setImageStudioElapsedTimer(
    setInterval(() => {
      if (imageStudioGenerationState !== 'generating') return;
      setImageStudioElapsedSeconds(imageStudioElapsedSeconds + 1);
      const counter = document.getElementById('image-studio-elapsed-value');
      if (counter) counter.textContent = formatImageStudioElapsed(imageStudioElapsedSeconds);
    }, ELAPSED_TICK_MS)
  );
}

function buildGeneratingPanel() {
  const message = imageStudioGenerationMessage || 'Image Studio is creating your image...';
  return (
    '<div class="image-studio-progress" role="status">'
    + '<div class="image-studio-loader" aria-hidden="true"><span></span><span></span><span></span></div>'
    + `<p class="image-studio-message is-generating">${escapeHtml(message)}</p>`
    + '<p class="image-studio-elapsed">Elapsed '
    + `<span id="image-studio-elapsed-value">${formatImageStudioElapsed(imageStudioElapsedSeconds)}</span></p>`
    + `<p class="image-studio-reminder">${escapeHtml(GENERATING_REMINDER)}</p>`
    + '</div>'
  );
}

function buildErrorPanel() {
  const message = imageStudioGenerationMessage || 'Image generation failed.';
  return `<p class="image-studio-message is-error" role="alert">${escapeHtml(message)}</p>`;
}

function buildImagePanel(image) {
  return (
    '<button type="button" class="image-studio-result-image" aria-label="View generated image full size" data-page-click="openImageStudioLightbox">'
    + `<img src="${escapeHtml(image)}" alt="Generated Image Studio result">`
    + '</button>'
    + '<div class="image-studio-result-actions">'
    + '<button type="button" class="image-studio-secondary-button is-danger" data-page-click="deleteImageStudioResult">Delete</button>'
    + '<button type="button" data-page-click="generateImageStudioImage">Generate Again</button>'
    + '</div>'
  );
}

function buildResultContent() {
  if (imageStudioGenerationState === 'generating') return buildGeneratingPanel();
  if (imageStudioGenerationState === 'error') return buildErrorPanel();
  const image = keepDataImageSource(imageStudioGeneratedImageData);
  if (image) return buildImagePanel(image);
  return `<p class="image-studio-placeholder">${escapeHtml(IMAGE_STUDIO_IDLE_MESSAGE)}</p>`;
}

export function renderImageStudioResult() {
  const area = document.getElementById('imageStudioResultContent');
  if (!area) return;
  area.innerHTML = buildResultContent();
}
