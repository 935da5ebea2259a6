// Writes the installed version into the navigation rail; the labels that the build wrote
// into the markup stay when the desktop app can't be asked.

import { getDesktopInvoke } from '../shell/desktop-bridge.js';

export async function initializeMirrowvaleVersionIndicator() {
  const invoke = getDesktopInvoke();
  if (!invoke) return;
  try {
    const version = String(await invoke('get_mirrowvale_version'));
    const indicator = document.getElementById('appVersionIndicator');
    if (indicator) {
      indicator.textContent = 'Mirrowvale v' + version;
      indicator.setAttribute('data-compact-version', 'v' + version);
    }
  } catch (error) {
    console.error('Mirrowvale could not read its installed version.', error);
  }
}
