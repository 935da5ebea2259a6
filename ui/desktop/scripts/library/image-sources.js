// Images reach the library only as data URLs of an image, carried inside the records. A
// stored address of any other kind (http:, https:, file:, a relative path) would make the
// page fetch something when the record is shown, so the records keep none of them.

export function isDataImageSource(value) {
  return typeof value === 'string' && /^data:image\//i.test(value.trim());
}

// The stored image when it is a data URL of an image, else no image.
export function keepDataImageSource(value) {
  return isDataImageSource(value) ? value : '';
}
