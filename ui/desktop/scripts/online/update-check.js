// One check for a newer version, at start-up or when the user asks on the Profile page.
// Updating is optional: whatever the check finds or fails at, the rest of the app goes on
// as before, and only a check the user asked for says anything about a failure.

import { getDesktopInvoke } from '../shell/desktop-bridge.js';
import { showMirrowvaleUpdateDialog } from './update-dialog.js';
import { updateMirrowvaleVersionIndicators } from './version.js';

/** @internal Exported for its tests. */
export let mirrowValeUpdateCheckInProgress = false;

function writeStatus(statusLine, text) {
  if (statusLine) statusLine.textContent = text;
}

export async function performMirrowvaleUpdateCheck(options) {
  const manual = Boolean(options && typeof options === 'object' && options.manual === true);
  // Looked up now: the user may leave the Profile page before the answer comes.
  const statusLine = manual ? document.getElementById('profileUpdateCheckStatus') : null;
  if (mirrowValeUpdateCheckInProgress) return;
  mirrowValeUpdateCheckInProgress = true;
  writeStatus(statusLine, 'Checking the Current Mirrowvale Executable version…');
  try {
    const invoke = getDesktopInvoke();
    if (!invoke) throw new Error('Desktop connection unavailable.');
    const status = await invoke('check_for_mirrowvale_update');
    updateMirrowvaleVersionIndicators(status && status.currentVersion);
    if (status && status.updateAvailable === true) {
      writeStatus(statusLine, 'Version ' + status.latestExecutableVersion + ' is available.');
      showMirrowvaleUpdateDialog(status);
    } else {
      writeStatus(statusLine, 'Mirrowvale ' + (status && status.currentVersion) + ' is the current executable version.');
    }
  } catch (error) {
    console.error('Mirrowvale could not complete its update check.', error);
    writeStatus(statusLine, 'Mirrowvale could not check for updates. The app will continue to work normally.');
  } finally {
    mirrowValeUpdateCheckInProgress = false;
  }
}

export function manualMirrowvaleUpdateCheck() {
  performMirrowvaleUpdateCheck({ manual: true });
}
