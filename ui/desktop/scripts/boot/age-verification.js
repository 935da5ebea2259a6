// The age confirmation: asked once the library has loaded and the intro is gone, until it
// has been confirmed once; confirming is stored in the Profile, declining closes the app.

import { profilePreferences, setProfilePreferences } from '../library/library-state.js';
import { isAgeVerificationConfirmed, normalizeProfilePreferences } from '../library/profile.js';
import { saveMirrowvaleData } from '../library/save-queue.js';
import { callPageFunction } from '../shell/page-functions.js';
import { startupIntroDismissed } from '../shell/startup-intro.js';

const AGE_VERIFICATION_DELAY_MS = 370;

// Set by the boot load after its first save; never cleared.
/** @internal Exported for its tests. */
export let ageVerificationStorageReady = false;
// True while a confirmation is being saved.
let ageVerificationProcessing = false;

export function markAgeVerificationStorageReady() {
  ageVerificationStorageReady = true;
}

// Longer than the intro's fade, so the dialog appears only after the intro has gone.
export function requestAgeVerificationAfterStartup() {
  setTimeout(showAgeVerificationAfterStartup, AGE_VERIFICATION_DELAY_MS);
}

/** @internal Exported for its tests. */
export function showAgeVerificationAfterStartup() {
  if (!ageVerificationStorageReady || !startupIntroDismissed || isAgeVerificationConfirmed()) return;
  const overlay = document.getElementById('ageVerificationOverlay');
  if (!overlay) return;
  overlay.classList.add('is-visible');
  overlay.setAttribute('aria-hidden', 'false');
  if (!ageVerificationProcessing) {
    setTimeout(() => {
      const confirm = document.getElementById('ageVerificationConfirmButton');
      if (confirm) confirm.focus();
    }, 0);
  }
}

function setAgeVerificationButtonsDisabled(disabled) {
  ['ageVerificationConfirmButton', 'ageVerificationDeclineButton'].forEach((id) => {
    const button = document.getElementById(id);
    if (button) button.disabled = disabled;
  });
}

function showAgeVerificationStatus(text, isError) {
  const status = document.getElementById('ageVerificationStatus');
  if (!status) return;
  status.classList.toggle('is-error', Boolean(isError));
  status.textContent = text;
}

export async function confirmAgeVerification() {
  if (ageVerificationProcessing || isAgeVerificationConfirmed()) return;
  ageVerificationProcessing = true;
  setAgeVerificationButtonsDisabled(true);
  showAgeVerificationStatus('Saving age verification…', false);
  setProfilePreferences(
    normalizeProfilePreferences(
      Object.assign({}, profilePreferences, {
        ageVerificationConfirmed: true,
        ageVerificationConfirmedAt: new Date().toISOString(),
      })
    )
  );
  try {
    await saveMirrowvaleData();
    const overlay = document.getElementById('ageVerificationOverlay');
    if (overlay) {
      overlay.classList.remove('is-visible');
      overlay.setAttribute('aria-hidden', 'true');
    }
    callPageFunction('maybeRunMirrowvaleStartupUpdateCheck');
  } catch (error) {
    // Nothing was stored, so the next start asks again; a later save of anything else
    // must not store a confirmation either.
    setProfilePreferences(
      normalizeProfilePreferences(
        Object.assign({}, profilePreferences, {
          ageVerificationConfirmed: false,
          ageVerificationConfirmedAt: '',
        })
      )
    );
    showAgeVerificationStatus('Mirrowvale could not save your verification. Please try again. ' + String(error), true);
    setAgeVerificationButtonsDisabled(false);
  } finally {
    ageVerificationProcessing = false;
  }
}

export function declineAgeVerification() {
  setAgeVerificationButtonsDisabled(true);
  showAgeVerificationStatus('Mirrowvale cannot be used unless the age requirement is confirmed. Closing Mirrowvale…', false);
  setTimeout(() => window.close(), 100);
}
