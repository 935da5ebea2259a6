// Reading a picked image file as a data URL, the form in which the library keeps images;
// the character editor's gallery and the persona, scenario and lorebook choosers use it.

// The message of a file that cannot be read, or that is no image after all.
export function describeUnreadableFile(file) {
  return `Mirrowvale could not read ${file && file.name ? file.name : 'this file'}.`;
}

export function readImageFile(imageFile) {
  return new Promise((resolve, reject) => {
    const failure = () => reject(new Error(describeUnreadableFile(imageFile)));
    const reader = new window.FileReader();
    reader.addEventListener('load', () => resolve(typeof reader.result === 'string' ? reader.result : ''));
    reader.addEventListener('error', failure);
    reader.addEventListener('abort', failure);
    try {
      reader.readAsDataURL(imageFile);
    } catch {
      failure();
    }
  });
}
