// The images a save of the character editor keeps. The editor works on the list it loaded,
// while Image Studio may add a finished generation to the character's gallery meanwhile;
// the user never saw that image in the editor, so never removed it, and the save must not
// lose it.

// The user's list as they left it, then each image the character holds that the editor
// never loaded, in the character's order. Joined images go after the user's list rather
// than beside their neighbours there: the user placed the card image and the card gallery,
// and an image slipped in between would push one of them out of its place.
export function keepJoinedCharacterImages(loadedImages, editedImages, currentImages) {
  const kept = editedImages.slice();
  for (const image of currentImages) {
    if (!loadedImages.includes(image) && !kept.includes(image)) kept.push(image);
  }
  return kept;
}
