'use strict';

// The intro video that plays once at every start. Every way it can end (its end, an
// error, refused autoplay, a click, the preference being off) goes through
// dismissStartupIntro, so whichever comes first wins.

const STARTUP_ANIMATION_PREFERENCE_KEY = 'mirrowvaleStartupAnimationEnabled';

// A copy of the Profile's switch that the next start can read before the library loads.
function getCachedStartupAnimationPreference() {
  try {
    return localStorage.getItem(STARTUP_ANIMATION_PREFERENCE_KEY) !== 'false';
  } catch (error) {
    return true;
  }
}

function cacheStartupAnimationPreference(enabled) {
  try {
    localStorage.setItem(STARTUP_ANIMATION_PREFERENCE_KEY, enabled === false ? 'false' : 'true');
  } catch (error) {
    // Only a preference for the next start; the Profile keeps the real value.
  }
}

function initializeStartupIntro() {
  const overlay = document.getElementById('startupIntroOverlay');
  if (!overlay) return;
  overlay.addEventListener('click', dismissStartupIntro);
  beginStartupIntroImmediately();
}

function beginStartupIntroImmediately() {
  if (!getCachedStartupAnimationPreference()) {
    dismissStartupIntro();
    return;
  }
  const overlay = document.getElementById('startupIntroOverlay');
  const video = document.getElementById('startupIntroVideo');
  if (!overlay || !video || startupIntroDismissed) return;
  video.onended = dismissStartupIntro;
  video.onerror = () => {
    console.error('Mirrowvale could not play video/mirrowvale-startup.mp4. Confirm the file exists in src\\video\\mirrowvale-startup.mp4.');
    dismissStartupIntro();
  };
  video.muted = true;
  video.defaultMuted = true;
  video.volume = 0;
  overlay.classList.add('is-visible');
  overlay.setAttribute('aria-hidden', 'false');
  const playing = video.play();
  if (playing && typeof playing.catch === 'function') {
    playing.catch((error) => {
      console.error('Mirrowvale could not autoplay the startup video.', error);
      dismissStartupIntro();
    });
  }
}

function dismissStartupIntro() {
  if (startupIntroDismissed) return;
  startupIntroDismissed = true;
  const overlay = document.getElementById('startupIntroOverlay');
  const video = document.getElementById('startupIntroVideo');
  if (video) video.pause();
  if (overlay) {
    overlay.classList.remove('is-visible');
    overlay.setAttribute('aria-hidden', 'true');
  }
  runBootStep('requestAgeVerificationAfterStartup');
  runBootStep('maybeRunMirrowvaleStartupUpdateCheck');
}

function applySavedStartupAnimationPreference() {
  const enabled = getNewChatDefaults().startupAnimationEnabled !== false;
  cacheStartupAnimationPreference(enabled);
  if (!enabled) dismissStartupIntro();
  else beginStartupIntroImmediately();
}
