// The dialog that offers a newer version. It is made once, kept at the end of the body
// and filled afresh on every showing, so its stop-checking box always starts unticked.

import { saveMirrowvaleData } from '../library/save-queue.js';
import { profilePreferences, setProfilePreferences } from '../library/library-state.js';
import { normalizeProfilePreferences } from '../library/profile.js';
import { escapeHtml } from '../shell/markdown.js';
import { mirrowValeInstalledVersion } from './version.js';

const OVERLAY_ID = 'mirrowvaleUpdateOverlay';
const DISABLE_BOX_ID = 'mirrowvaleUpdateDisableNotifications';

function getUpdateOverlay() {
  let overlay = document.getElementById(OVERLAY_ID);
  if (!overlay) {
    overlay = document.createElement('div');
    overlay.id = OVERLAY_ID;
    overlay.className = 'mirrowvale-update-overlay';
    overlay.setAttribute('aria-hidden', 'true');
    document.body.appendChild(overlay);
  }
  return overlay;
}

function buildVersionBox(label, version) {
  return (
    '<div class="mirrowvale-update-version">'
    + `<span class="mirrowvale-update-version-label">${escapeHtml(label)}</span>`
    + `<strong class="mirrowvale-update-version-value">${escapeHtml(version)}</strong>`
    + '</div>'
  );
}

export function showMirrowvaleUpdateDialog(status) {
  const result = status && typeof status === 'object' ? status : {};
  const installed = String(result.currentVersion || '') || mirrowValeInstalledVersion;
  const available = String(result.latestExecutableVersion || '') || 'Unknown';
  const overlay = getUpdateOverlay();
  overlay.innerHTML =
    '<section class="mirrowvale-update-dialog" role="dialog" aria-modal="true" aria-labelledby="mirrowvaleUpdateTitle">'
    + '<h2 id="mirrowvaleUpdateTitle">Mirrowvale Update Available</h2>'
    + '<p class="mirrowvale-update-text">A newer Current Mirrowvale Executable is available on the official website.</p>'
    + '<div class="mirrowvale-update-versions">'
    + buildVersionBox('Installed', installed)
    + buildVersionBox('Available', available)
    + '</div>'
    + '<p class="mirrowvale-update-note"><strong>Updating is optional.</strong> Mirrowvale will continue to work normally without downloading the newer executable.</p>'
    + `<label class="mirrowvale-update-check" for="${DISABLE_BOX_ID}">`
    + `<input type="checkbox" id="${DISABLE_BOX_ID}">`
    + '<span>Stop checking for executable updates when Mirrowvale opens. You can turn this back on from Profile.</span>'
    + '</label>'
    + '<div class="mirrowvale-update-actions">'
    + '<button type="button" class="mirrowvale-update-secondary" data-page-click="dismissMirrowvaleUpdateDialog">Not Now</button>'
    + '<button type="button" class="mirrowvale-update-primary" data-page-click="openMirrowvaleDownloadPage">Go to Download Page</button>'
    + '</div>'
    + '</section>';
  overlay.classList.add('is-visible');
  overlay.setAttribute('aria-hidden', 'false');
}

function closeMirrowvaleUpdateDialog() {
  const overlay = document.getElementById(OVERLAY_ID);
  if (!overlay) return;
  overlay.classList.remove('is-visible');
  overlay.setAttribute('aria-hidden', 'true');
}

// The choice holds for this run even when the save fails; the next start reads the file.
async function disableMirrowvaleUpdateNotificationsFromDialog() {
  setProfilePreferences(normalizeProfilePreferences({ ...profilePreferences, checkForUpdatesOnLaunch: false }));
  try {
    await saveMirrowvaleData();
  } catch (error) {
    console.error('Mirrowvale could not save the update-notification preference.', error);
  }
}

export async function dismissMirrowvaleUpdateDialog() {
  const box = document.getElementById(DISABLE_BOX_ID);
  if (box && box.checked) await disableMirrowvaleUpdateNotificationsFromDialog();
  closeMirrowvaleUpdateDialog();
}
