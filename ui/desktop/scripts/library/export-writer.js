// The one way every export leaves the app: into the Profile's export folder through the
// desktop side, or, without a folder or outside the app, as a download of the web view;
// and the one alert that tells the user where it went.

import { getNewChatDefaults } from './profile.js';
import { getDesktopDownloads, getDesktopInvoke } from '../shell/desktop-bridge.js';

// A download that could not be saved fails as a folder write does.
const DOWNLOAD_FAILURE_PREFIX = 'Mirrowvale could not write the exported file: ';

// The window saves a download into the user's download folder and says where, so the
// promise resolves with the saved path once the file is there, or rejects with the reason
// it could not be saved. Elsewhere the browser's own download handling decides where the
// file goes and nothing comes back: the promise resolves with the empty text at once.
function browserDownloadExport(fileName, contents, mediaType) {
  const blob = new window.Blob([contents], { type: mediaType || 'application/octet-stream' });
  const address = window.URL.createObjectURL(blob);
  const downloads = getDesktopDownloads();
  const saved = downloads
    ? downloads.follow(address).catch((reason) => {
        throw new Error(DOWNLOAD_FAILURE_PREFIX + String(reason));
      })
    : Promise.resolve('');
  const link = document.createElement('a');
  link.href = address;
  link.download = fileName;
  link.hidden = true;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken the data by the next turn of the event loop.
  setTimeout(() => window.URL.revokeObjectURL(address), 0);
  return saved;
}

// Resolves with the written file's path: the folder's file, or the download's where the
// window saved it (the empty text where the browser saves downloads itself). A failed
// folder write rejects with the desktop side's message and never falls back to a
// download: the user chose the folder and must learn that it is not usable.
async function exportMirrowvaleFile(fileName, contents, mediaType) {
  const folder = getNewChatDefaults().exportFolderPath;
  const invoke = getDesktopInvoke();
  if (!folder || !invoke) return browserDownloadExport(fileName, contents, mediaType);
  const path = await invoke('write_export_file', { exportFolder: folder, fileName: fileName, contents: contents });
  return typeof path === 'string' ? path : '';
}

// The message an export failure is shown with: the desktop side's sentence itself.
function describeExportFailure(error) {
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
  return String(error);
}

// The alert comes once the file is saved and names where it went, so the user can find
// it; a download of a browser that saves it by itself says nothing more.
export async function writeExportAndReport(file, successText, failureText) {
  try {
    const path = await exportMirrowvaleFile(file.name, file.contents, file.mediaType);
    alert(successText + (path ? '\n\nSaved to:\n' + path : ''));
  } catch (error) {
    console.error(failureText, error);
    alert(describeExportFailure(error));
  }
}
