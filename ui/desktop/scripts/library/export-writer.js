// The one way every export leaves the app: into the Profile's export folder through the
// desktop side, or, without a folder or outside the app, as a download of the web view.

import { getNewChatDefaults } from './profile.js';
import { getDesktopInvoke } from '../shell/desktop-bridge.js';

// Where the file lands and whether the user is asked is the web view's own choice.
export function browserDownloadExport(fileName, contents, mediaType) {
  const blob = new window.Blob([contents], { type: mediaType || 'application/octet-stream' });
  const address = window.URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = address;
  link.download = fileName;
  link.hidden = true;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken the data by the next turn of the event loop.
  setTimeout(() => window.URL.revokeObjectURL(address), 0);
}

// Resolves with the written file's path, or with the empty text for a download. A failed
// folder write rejects with the desktop side's message and never falls back to a
// download: the user chose the folder and must learn that it is not usable.
export async function exportMirrowvaleFile(fileName, contents, mediaType) {
  const folder = getNewChatDefaults().exportFolderPath;
  const invoke = getDesktopInvoke();
  if (!folder || !invoke) {
    browserDownloadExport(fileName, contents, mediaType);
    return '';
  }
  const path = await invoke('write_export_file', { exportFolder: folder, fileName: fileName, contents: contents });
  return typeof path === 'string' ? path : '';
}

// The message an export failure is shown with: the desktop side's sentence itself.
export function describeExportFailure(error) {
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
  return String(error);
}
