// The picture of a character card, for the local library's cards and the Shared Library's
// alike, so these functions read nothing but their arguments and the cards they are given.
// An animated GIF rests as a still of its first frame until the pointer is on its card:
// a grid full of moving pictures would be tiring to look at.

import { escapeHtml } from '../../shell/markdown.js';

const GIF_DATA_URL = /^data:image\/gif[;,]/i;
// A file name ending in .gif, possibly followed by a query or a fragment.
const GIF_FILE_ADDRESS = /\.gif(?:$|[?#])/i;
const BASE64_DATA_URL = /^data:[^,]*;base64,/i;

function sourceText(value) {
  return value === undefined || value === null ? '' : String(value).trim();
}

/** @internal Exported for its tests. */
export function isGifImageSource(source) {
  const text = sourceText(source);
  if (!text) return false;
  if (GIF_DATA_URL.test(text)) return true;
  // A base64 data URL holds no "." or "%" after its comma, so only its header can name a
  // GIF file; the rest, often hundreds of kilobytes, is not searched.
  const base64Data = BASE64_DATA_URL.exec(text);
  if (base64Data) return GIF_FILE_ADDRESS.test(base64Data[0]);
  // Only a "%" can start an escape, and a picture's data URL (base64, often hundreds of
  // kilobytes) has none, so it is not decoded for nothing.
  let address = text;
  if (text.includes('%')) {
    try {
      address = decodeURIComponent(text);
    } catch {
      // A stray "%" is not an escape; the address is then read as written.
    }
  }
  return GIF_FILE_ADDRESS.test(address);
}

function buildCardImage(source, altText, withSource) {
  const address = sourceText(source);
  if (!address) return '<div class="character-card-no-image">No image added</div>';
  const alt = altText === undefined || altText === null || altText === '' ? 'Character card image' : String(altText);
  const hoverGif = isGifImageSource(address) ? ' data-hover-gif="true"' : '';
  const sourceAttribute = withSource ? ` src="${escapeHtml(address)}"` : '';
  return `<img class="character-card-image"${sourceAttribute} alt="${escapeHtml(alt)}"${hoverGif}>`;
}

export function buildCharacterCardImageMarkup(source, altText) {
  return buildCardImage(source, altText, true);
}

// The same picture with its source left out of the markup, for a page that sets the
// sources once the markup is in place: the HTML parser reads a data URL of several
// hundred kilobytes character by character, which a grid of many cards cannot afford,
// while setting it on the element costs a fraction of that.
export function buildCharacterCardImageWithoutSource(source, altText) {
  return buildCardImage(source, altText, false);
}

// The content policy forbids style attributes in markup but not styles set from script,
// so the picture's visibility is switched here: hidden, it keeps its place in the layout.
// The still lies over it and can simply leave.
function showAnimation(image, still, shown) {
  image.style.visibility = shown ? 'visible' : 'hidden';
  still.hidden = shown;
}

// Taking the source away and giving it back makes the animation start again from its
// first frame, so the still and the animation always meet on the same picture.
function restartImage(image, source) {
  image.removeAttribute('src');
  image.setAttribute('src', source);
}

// The still is drawn from a separate copy of the picture. A remote picture that does not
// allow reading taints the canvas and the drawing fails: the still then stays empty and
// the card still plays its animation on hover.
function drawFirstFrame(still, source) {
  const picture = new window.Image();
  picture.crossOrigin = 'anonymous';
  picture.addEventListener('load', () => {
    still.width = picture.naturalWidth || 1;
    still.height = picture.naturalHeight || 1;
    try {
      const context = still.getContext('2d');
      if (context) context.drawImage(picture, 0, 0);
    } catch {
      // Left empty on purpose, see above.
    }
  });
  picture.src = source;
}

function prepareHoverGif(image, area, card, source) {
  area.classList.add('has-hover-gif');
  const still = document.createElement('canvas');
  still.className = 'character-card-gif-still';
  still.setAttribute('aria-hidden', 'true');
  image.parentNode.insertBefore(still, image);
  showAnimation(image, still, false);
  drawFirstFrame(still, source);
  card.addEventListener('mouseenter', () => {
    showAnimation(image, still, true);
    restartImage(image, source);
  });
  card.addEventListener('mouseleave', () => {
    showAnimation(image, still, false);
    restartImage(image, source);
  });
}

// Each picture is marked as prepared before anything else happens to it, so calling this
// again over cards already prepared adds neither a second still nor second listeners.
export function initializeHoverGifCards(root) {
  const scope = root && typeof root.querySelectorAll === 'function' ? root : document;
  const pictures = scope.querySelectorAll('img.character-card-image[data-hover-gif="true"]:not([data-hover-gif-ready])');
  for (const image of pictures) {
    image.setAttribute('data-hover-gif-ready', 'true');
    const area = image.closest('.character-card-image-area');
    const card = image.closest('.character-card');
    const source = image.getAttribute('src');
    if (!area || !card || !source) continue;
    prepareHoverGif(image, area, card, source);
  }
}
