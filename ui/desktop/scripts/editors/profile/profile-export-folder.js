// The Profile page's export folder buttons. Unlike the rest of the page they store and save
// at once: choosing a folder in the system's dialog is already a deliberate act.

import { setProfilePreferences } from '../../library/library-state.js';
import { getNewChatDefaults, normalizeProfilePreferences } from '../../library/profile.js';
import { saveMirrowvaleData } from '../../library/save-queue.js';
import { getDesktopInvoke } from '../../shell/desktop-bridge.js';

function setExportFolderStatus(text) {
  const status = document.getElementById('profileExportFolderStatus');
  if (status) status.textContent = text;
}

function setExportFolderField(folder) {
  const field = document.getElementById('profileExportFolderPath');
  if (field) field.value = folder;
}

// The user reads the native message itself: it says what to do about the folder.
function failureMessage(error) {
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
  return String(error);
}

function storeExportFolder(folder) {
  const profile = normalizeProfilePreferences({ ...getNewChatDefaults(), exportFolderPath: folder });
  setProfilePreferences(profile);
  setExportFolderField(profile.exportFolderPath);
}

// A folder already stored before a failed save stays in effect in memory: the next save
// that succeeds writes it.
export async function chooseProfileExportFolder() {
  const invoke = getDesktopInvoke();
  if (!invoke) {
    alert('Mirrowvale could not open the folder picker. Make sure you are using the Mirrowvale desktop app.');
    return;
  }
  setExportFolderStatus('Opening folder picker...');
  try {
    const folder = await invoke('choose_export_folder');
    if (typeof folder !== 'string' || folder.trim() === '') {
      setExportFolderStatus('No export folder selected.');
      return;
    }
    storeExportFolder(folder);
    await saveMirrowvaleData();
    setExportFolderStatus('Export folder saved.');
  } catch (error) {
    console.error('Mirrowvale could not choose an export folder.', error);
    setExportFolderStatus('Mirrowvale could not choose an export folder.');
    alert(failureMessage(error));
  }
}

export async function resetProfileExportFolder() {
  storeExportFolder('');
  try {
    await saveMirrowvaleData();
    setExportFolderStatus('Export folder reset. Mirrowvale will use the normal download behavior.');
  } catch (error) {
    console.error('Mirrowvale could not reset the export folder.', error);
    setExportFolderStatus('Mirrowvale could not reset the export folder.');
    alert(failureMessage(error));
  }
}
