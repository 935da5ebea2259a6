// ComfyUI keeps its own copy of every image it made. When the user lets go of an image
// (a result not kept, a gallery image removed from a character), that copy goes too.

import { getDesktopInvoke } from '../shell/desktop-bridge.js';

// Never fails towards its caller: a copy left behind costs disk space, not the user's work.
export async function deleteImageStudioOutputCopy(imageData) {
  const invoke = getDesktopInvoke();
  if (!imageData || !invoke) return;
  try {
    await invoke('delete_image_studio_output', { imageData });
  } catch (error) {
    console.error('Mirrowvale could not clean up the matching Image Studio output file:', error);
  }
}
