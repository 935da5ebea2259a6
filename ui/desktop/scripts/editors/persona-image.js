// The persona editor's image choice. There is no way to remove an image, only to replace it.

import { readPickedRecordImage, showRecordImagePreview } from './record-image-choice.js';
import { setSelectedPersonaImageData } from './persona-editor-state.js';

// A file that cannot be read leaves the image as it was, without a message.
export async function previewPersonaImage(event) {
  const picked = await readPickedRecordImage(event);
  if (picked.outcome !== 'read') return;
  setSelectedPersonaImageData(picked.source);
  showRecordImagePreview('personaImagePreview', picked.source);
}
