// What every import of an exchange file shares: opening the hidden chooser, and reading
// the chosen file with the one alert an import ends in.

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
