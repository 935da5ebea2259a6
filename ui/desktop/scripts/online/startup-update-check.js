// The one update check of a run, started once the library has loaded, the intro has
// ended and the age confirmation is on record, so it never competes with those screens.
// Each of the three calls it; the last one to come starts it.

import { isAgeVerificationConfirmed, normalizeProfilePreferences } from '../library/profile.js';
import { profilePreferences, setProfilePreferences } from '../library/library-state.js';
import { desktopStorageReady } from '../library/save-queue.js';
import { startupIntroDismissed } from '../shell/startup-intro.js';
import { performMirrowvaleUpdateCheck } from './update-check.js';

// A short pause after the last start-up screen closes, so the dialog does not appear in
// the same moment the user is looking at the first page.
const STARTUP_CHECK_DELAY_MS = 650;

/** @internal Exported for its tests. */
export let mirrowValeStartupUpdateCheckCompleted = false;

export function maybeRunMirrowvaleStartupUpdateCheck() {
  if (mirrowValeStartupUpdateCheckCompleted) return;
  if (!desktopStorageReady || !startupIntroDismissed || !isAgeVerificationConfirmed()) return;
  mirrowValeStartupUpdateCheckCompleted = true;
  setProfilePreferences(normalizeProfilePreferences(profilePreferences));
  if (profilePreferences.checkForUpdatesOnLaunch === false) return;
  setTimeout(() => performMirrowvaleUpdateCheck({ manual: false }), STARTUP_CHECK_DELAY_MS);
}
