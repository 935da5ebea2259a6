// Opening the vendor's download page in the system's browser. The desktop app always
// opens its own built-in address; the page never passes one, so no server's answer can
// choose where the user is sent.

import { getDesktopInvoke } from '../shell/desktop-bridge.js';
import { MIRROWVALE_DOWNLOAD_PAGE_URL } from './service-addresses.js';

// Shown to the user to type in when the browser cannot be opened for them.
const MIRROWVALE_DOWNLOAD_PAGE = MIRROWVALE_DOWNLOAD_PAGE_URL;

export async function openMirrowvaleDownloadPage() {
  const invoke = getDesktopInvoke();
  if (!invoke) {
    alert('Mirrowvale could not open the download page.');
    return;
  }
  try {
    await invoke('open_mirrowvale_download_page');
  } catch (error) {
    console.error('Mirrowvale could not open the download page.', error);
    alert('Mirrowvale could not open the website automatically.\n\n' + MIRROWVALE_DOWNLOAD_PAGE);
  }
}
