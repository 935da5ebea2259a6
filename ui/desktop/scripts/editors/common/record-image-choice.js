// The image chooser of the persona, scenario and lorebook editors: the picked file is read
// as a data URL, which becomes the image the next save stores, and the preview shows it.
// An image can be replaced but never removed.

import { isDataImageSource } from '../../library/image-sources.js';
import { readImageFile } from './image-file.js';

// What became of a pick: "read" with the image's data URL; "unreadable" when the file could
// not be read or is no image (picked through "All files"; the library keeps image data URLs
// only); "dropped" when the result is no longer wanted.
export async function readPickedRecordImage(event) {
  const picker = event && event.target;
  const file = picker && picker.files ? picker.files[0] : undefined;
  if (!file) return { outcome: 'dropped', file: null, source: '' };
  let source;
  try {
    source = await readImageFile(file);
  } catch {
    source = '';
  }
  // A reading that ends after the editor was left or drawn anew (its picker is gone), or
  // after another file was picked, belongs to nothing on the page any more.
  if (!picker.isConnected || picker.files[0] !== file) return { outcome: 'dropped', file, source: '' };
  if (!isDataImageSource(source)) return { outcome: 'unreadable', file, source: '' };
  return { outcome: 'read', file, source };
}

export function showRecordImagePreview(previewId, source) {
  const preview = document.getElementById(previewId);
  if (!preview) return;
  preview.src = source;
  preview.hidden = false;
}
