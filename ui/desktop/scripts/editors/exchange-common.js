// What every export and import of an exchange file shares: handing the text to the export
// writer and telling the user where it went, and reading a chosen file with the one alert
// an import ends in.

import { describeExportFailure, exportMirrowvaleFile } from '../library/export-writer.js';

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

function readFileText(file) {
  return new Promise((resolve, reject) => {
    const reader = new window.FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file, 'utf-8');
  });
}

// Reads the first file of a chooser's change event and hands its text to `importText`,
// whose errors become the one alert of the import. The chooser is emptied afterwards in
// every case, so picking the same file again reports a change again.
export async function runExchangeImport(event, messages, importText) {
  const chooser = event && event.target;
  const file = chooser && chooser.files ? chooser.files[0] : null;
  try {
    if (!file) return;
    let text;
    try {
      text = await readFileText(file);
    } catch {
      alert(messages.readFailure);
      return;
    }
    try {
      await importText(text);
    } catch (error) {
      alert(error && typeof error.message === 'string' && error.message ? error.message : messages.fallback);
    }
  } finally {
    if (chooser) chooser.value = '';
  }
}

// Opens a hidden chooser as the user's click would.
export function openExchangeChooser(id) {
  const chooser = document.getElementById(id);
  if (chooser) chooser.click();
}
