// The installed version: kept here as the desktop app last reported it and shown in the
// navigation rail and, while the Profile page is open, on its Version & Updates card.

import { getDesktopInvoke } from '../shell/desktop-bridge.js';

// The version the build wrote into the rail's markup, until the desktop app reports one.
function readBuiltVersion() {
  const indicator = typeof document === 'undefined' ? null : document.getElementById('appVersionIndicator');
  const compact = indicator ? String(indicator.getAttribute('data-compact-version') || '') : '';
  return compact.replace(/^v/, '');
}

export let mirrowValeInstalledVersion = readBuiltVersion();

// An empty report keeps the version already known, so a bad answer never blanks the rail.
export function updateMirrowvaleVersionIndicators(version) {
  const reported = version === undefined || version === null ? '' : String(version);
  mirrowValeInstalledVersion = reported || mirrowValeInstalledVersion || 'Unknown';
  const indicator = document.getElementById('appVersionIndicator');
  if (indicator) {
    indicator.textContent = 'Mirrowvale v' + mirrowValeInstalledVersion;
    indicator.setAttribute('data-compact-version', 'v' + mirrowValeInstalledVersion);
  }
  const profilePill = document.getElementById('profileInstalledVersion');
  if (profilePill) profilePill.textContent = mirrowValeInstalledVersion;
}

export async function initializeMirrowvaleVersionIndicator() {
  const invoke = getDesktopInvoke();
  if (!invoke) return;
  try {
    updateMirrowvaleVersionIndicators(await invoke('get_mirrowvale_version'));
  } catch (error) {
    console.error('Mirrowvale could not read its installed version.', error);
  }
}
