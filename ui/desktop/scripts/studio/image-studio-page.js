// The Image Studio page: the runtime card, the preview panel, the reference setup with the
// character picker and the reference image, and the generation instructions. Opening the
// page rebuilds it from the page state. The generation display starts idle each time,
// unless a generation of this page is still running: then the page shows that one.

import { characters } from '../library/library-state.js';
import { escapeHtml } from '../shell/markdown.js';
import { setMirrowvaleAiSurfaceTarget, setSidebarActivePage } from '../shell/navigation-rail.js';
import { refreshImageStudioCharacterPicker } from './character-picker.js';
import { refreshImageStudioCharacterPreview } from './character-preview.js';
import {
  buildImageStudioCharacterOptions,
  resetImageStudioGenerationDisplay,
  syncImageStudioCharacterList,
} from './character-selection.js';
import { setImageStudioGenerateButton } from './generate-button.js';
import { refreshImageStudioReferenceOptions } from './reference-choice.js';
import { renderImageStudioResult } from './result-panel.js';
import { refreshImageStudioStatus } from './runtime-status.js';
import {
  getImageStudioCharacter,
  imageStudioGenerationRunning,
  imageStudioStatusText,
  setImageStudioCharacterIndex,
  setImageStudioSessionPrepared,
} from './studio-state.js';

const PROMPT_PLACEHOLDER =
  'Describe what must stay the same, what should change, the outfit, pose, setting, lighting, expression, and other important details.';
const PROMPT_FOOTER =
  'Detailed instructions usually give better results. Generation is local and free, so experiment as much as you like.';
const CHECKING_TEXT = 'Checking Image Studio add-on...';

function buildHeader() {
  return (
    '<header class="image-studio-header">'
    + '<p class="image-studio-eyebrow">LOCAL CREATIVE STUDIO</p>'
    + '<h2>Image Studio</h2>'
    + '<p class="image-studio-help">Choose a character and reference image, then describe the new image you want to create.</p>'
    + '</header>'
  );
}

function buildRuntimeCard(statusText) {
  return (
    '<section class="image-studio-card image-studio-runtime">'
    + '<div class="image-studio-runtime-text">'
    + '<h3>Local Anime Image Generator</h3>'
    + `<p id="imageStudioStatus" class="image-studio-status" aria-live="polite">${escapeHtml(statusText)}</p>`
    + '</div>'
    + '<button type="button" id="imageStudioStartButton" data-page-click="startImageStudioRuntime">Start Image Studio</button>'
    + '</section>'
  );
}

function buildPreviewPanel() {
  return (
    '<section id="imageStudioResult" class="image-studio-card image-studio-result">'
    + '<p class="image-studio-eyebrow">PREVIEW</p>'
    + '<h3>Generated Image</h3>'
    + '<p class="image-studio-help">Click a finished image to view full size</p>'
    + '<div id="imageStudioResultContent" class="image-studio-result-content"></div>'
    + '</section>'
  );
}

function buildCharacterPicker() {
  return (
    '<div id="imageStudioCharacterPicker" class="image-studio-picker">'
    + '<div class="image-studio-picker-field">'
    + '<svg class="image-studio-search-icon" viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor"'
    + ' stroke-width="2" stroke-linecap="round" aria-hidden="true"><circle cx="10.5" cy="10.5" r="6"/><path d="m15 15 5 5"/></svg>'
    + '<input type="text" id="imageStudioCharacterSearch" placeholder="Search characters..." autocomplete="off"'
    + ' aria-label="Search characters" aria-controls="imageStudioCharacterDropdown"'
    + ' data-page-input="filterImageStudioCharacterPicker" data-page-keydown="handleImageStudioCharacterSearchKeydown">'
    + '<button type="button" class="image-studio-picker-toggle" aria-label="Show character list" title="Show character list"'
    + ' data-page-click="toggleImageStudioCharacterPicker">▾</button>'
    + '</div>'
    + '<div id="imageStudioCharacterDropdown" class="image-studio-picker-dropdown" role="listbox" aria-hidden="true"></div>'
    + '</div>'
  );
}

function buildSetupPanel() {
  return (
    '<section class="image-studio-card image-studio-setup">'
    + '<p class="image-studio-eyebrow">REFERENCE SETUP</p>'
    + '<h3>Character &amp; Image</h3>'
    + '<label class="image-studio-label" for="imageStudioCharacterSearch">Character</label>'
    + '<select id="imageStudioCharacter" class="image-studio-hidden-list" tabindex="-1" aria-hidden="true"'
    + ` data-page-change="selectImageStudioCharacter">${buildImageStudioCharacterOptions()}</select>`
    + buildCharacterPicker()
    + '<div id="imageStudioCharacterPreview" class="image-studio-character-preview"></div>'
    + '<div class="image-studio-label-row"><label class="image-studio-label" for="imageStudioReference">Reference Image</label>'
    + '<span class="image-studio-note">Select a thumbnail</span></div>'
    + '<select id="imageStudioReference" class="image-studio-reference-list" data-page-change="refreshImageStudioReferenceThumbnails"></select>'
    + '<div id="imageStudioReferenceThumbnails" class="image-studio-reference-thumbnails"></div>'
    + '<p class="image-studio-help">The selected gallery image is used as the visual reference for generation.</p>'
    + '</section>'
  );
}

function buildPromptPanel() {
  return (
    '<section class="image-studio-card image-studio-prompt">'
    + '<p class="image-studio-eyebrow">PROMPT</p>'
    + '<h3>Generation Instructions</h3>'
    + '<p class="image-studio-tip">Be direct about what should stay, change, or be replaced.</p>'
    + `<textarea id="imageStudioPrompt" rows="8" placeholder="${escapeHtml(PROMPT_PLACEHOLDER)}" aria-label="Generation Instructions"></textarea>`
    + '<div class="image-studio-prompt-footer">'
    + `<p class="image-studio-help">${escapeHtml(PROMPT_FOOTER)}</p>`
    + '<button type="button" id="imageStudioGenerateButton" data-page-click="generateImageStudioImage">Generate Image</button>'
    + '</div>'
    + '</section>'
  );
}

// The overlay lies over the whole window; a click on the backdrop itself closes it.
function buildLightbox() {
  return (
    '<div id="imageStudioLightbox" class="image-studio-lightbox" aria-hidden="true" data-page-dismiss="closeImageStudioLightbox">'
    + '<button type="button" class="image-studio-lightbox-close" aria-label="Close full-size image" data-page-click="closeImageStudioLightbox">×</button>'
    + '<img id="imageStudioLightboxImage" alt="Full-size generated Image Studio result">'
    + '</div>'
  );
}

function buildImageStudioPage(statusText) {
  return (
    '<div class="image-studio-page">'
    + buildHeader()
    + buildRuntimeCard(statusText)
    + '<div class="image-studio-layout">'
    + buildPreviewPanel()
    + buildSetupPanel()
    + buildPromptPanel()
    + '</div>'
    + buildLightbox()
    + '</div>'
  );
}

// A chosen character that still exists stays chosen; otherwise the first character in
// library order (not the first by name) is taken.
function keepChosenCharacter() {
  if (characters.length === 0) setImageStudioCharacterIndex(null);
  else if (!getImageStudioCharacter()) setImageStudioCharacterIndex(0);
}

export function showImageStudio() {
  setMirrowvaleAiSurfaceTarget('image-studio');
  setSidebarActivePage('image-studio');
  // A running generation keeps its panel, its elapsed counter and its stage on the status
  // line, so the user sees it going on and then its outcome.
  const generationRunning = imageStudioGenerationRunning;
  if (!generationRunning) resetImageStudioGenerationDisplay();
  setImageStudioSessionPrepared(false);
  keepChosenCharacter();
  document.getElementById('page').innerHTML = buildImageStudioPage(generationRunning ? imageStudioStatusText : CHECKING_TEXT);
  setImageStudioGenerateButton(true);
  syncImageStudioCharacterList();
  refreshImageStudioCharacterPicker('');
  refreshImageStudioCharacterPreview();
  refreshImageStudioReferenceOptions();
  renderImageStudioResult();
  return refreshImageStudioStatus();
}
