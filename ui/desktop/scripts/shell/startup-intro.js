// The intro video that plays once at every start. Every way it can end (its end, an
// error, refused autoplay, a click, the preference being off) goes through
// dismissStartupIntro, so whichever comes first wins.

import { callPageFunction } from './page-functions.js';

const STARTUP_ANIMATION_PREFERENCE_KEY = 'mirrowvaleStartupAnimationEnabled';
const STARTUP_VIDEO_ADDRESS = 'video/mirrowvale-startup.mp4';
const STARTUP_VIDEO_MISSING_MESSAGE =
  'Mirrowvale could not play video/mirrowvale-startup.mp4. Confirm the file exists in src\\video\\mirrowvale-startup.mp4.';

// Set once when the intro is dismissed; never cleared.
export let startupIntroDismissed = false;

// The video's bytes as a blob: address, fetched once. The window's media player refuses
// media from the app's own scheme, but it plays the same bytes from a blob: address.
let startupVideoSource = null;

// A copy of the Profile's switch that the next start can read before the library loads.
function getCachedStartupAnimationPreference() {
  try {
    return localStorage.getItem(STARTUP_ANIMATION_PREFERENCE_KEY) !== 'false';
  } catch {
    return true;
  }
}

export function cacheStartupAnimationPreference(enabled) {
  try {
    localStorage.setItem(STARTUP_ANIMATION_PREFERENCE_KEY, enabled === false ? 'false' : 'true');
  } catch {
    // Only a preference for the next start; the Profile keeps the real value.
  }
}

export function initializeStartupIntro() {
  const overlay = document.getElementById('startupIntroOverlay');
  if (!overlay) return;
  overlay.addEventListener('click', dismissStartupIntro);
  beginStartupIntroImmediately();
}

async function fetchStartupVideo() {
  const response = await fetch(STARTUP_VIDEO_ADDRESS);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return URL.createObjectURL(await response.blob());
}

function reportMissingStartupVideo() {
  console.error(STARTUP_VIDEO_MISSING_MESSAGE);
  dismissStartupIntro();
}

export function beginStartupIntroImmediately() {
  if (!getCachedStartupAnimationPreference()) {
    dismissStartupIntro();
    return;
  }
  const overlay = document.getElementById('startupIntroOverlay');
  const video = document.getElementById('startupIntroVideo');
  if (!overlay || !video || startupIntroDismissed) return;
  video.onended = dismissStartupIntro;
  video.onerror = reportMissingStartupVideo;
  video.muted = true;
  video.defaultMuted = true;
  video.volume = 0;
  overlay.classList.add('is-visible');
  overlay.setAttribute('aria-hidden', 'false');
  if (!startupVideoSource) startupVideoSource = fetchStartupVideo();
  startupVideoSource.then((source) => {
    if (startupIntroDismissed) return;
    if (video.getAttribute('src') !== source) video.src = source;
    const playing = video.play();
    if (playing && typeof playing.catch === 'function') {
      playing.catch((error) => {
        console.error('Mirrowvale could not autoplay the startup video.', error);
        dismissStartupIntro();
      });
    }
  }, reportMissingStartupVideo);
}

export function dismissStartupIntro() {
  if (startupIntroDismissed) return;
  startupIntroDismissed = true;
  const overlay = document.getElementById('startupIntroOverlay');
  const video = document.getElementById('startupIntroVideo');
  if (video) video.pause();
  if (overlay) {
    overlay.classList.remove('is-visible');
    overlay.setAttribute('aria-hidden', 'true');
  }
  callPageFunction('requestAgeVerificationAfterStartup');
  callPageFunction('maybeRunMirrowvaleStartupUpdateCheck');
}
