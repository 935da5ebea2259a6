// The full-size view of a generated image, an overlay over the whole window.

import { keepDataImageSource } from '../library/image-sources.js';
import { imageStudioGeneratedImageData } from './studio-state.js';

function getLightbox() {
  return {
    overlay: document.getElementById('imageStudioLightbox'),
    image: document.getElementById('imageStudioLightboxImage'),
  };
}

export function openImageStudioLightbox() {
  const image = keepDataImageSource(imageStudioGeneratedImageData);
  const { overlay, image: picture } = getLightbox();
  if (!image || !overlay || !picture) return;
  picture.src = image;
  overlay.classList.add('is-open');
  overlay.setAttribute('aria-hidden', 'false');
}

// A click on the picture itself keeps the view open, so the user can look closely;
// only the × button (forced) or a click beside the picture closes it.
export function closeImageStudioLightbox(event, forceClose) {
  const { overlay, image } = getLightbox();
  if (!overlay) return;
  const onOverlay = Boolean(event) && event.target === event.currentTarget;
  if (!forceClose && !onOverlay) return;
  overlay.classList.remove('is-open');
  overlay.setAttribute('aria-hidden', 'true');
  if (image) image.removeAttribute('src');
}
