// Real PNG files for the stand-in's outputs, so the app's reading, media type and data URL
// code works on genuine image bytes rather than on placeholders.
import crypto from 'node:crypto';
import zlib from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit RGB image of `width` x `height` shaded from `rgb` towards black along the
// rows. Each job paints its own colour, so two outputs never carry the same bytes and
// the page's duplicate check sees them as different pictures. With `noise` every pixel is
// random instead, so the file is as large as a photograph of that size rather than a few
// kilobytes of flat colour.
export function shadedPng(width, height, rgb, noise = false) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const stride = 1 + width * 3;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y += 1) {
    if (noise) {
      crypto.randomFillSync(rows, y * stride + 1, width * 3);
      continue;
    }
    const shade = 1 - y / (2 * height);
    for (let x = 0; x < width; x += 1) {
      rgb.forEach((value, i) => { rows[y * stride + 1 + x * 3 + i] = Math.round(value * shade); });
    }
  }
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// Whether `bytes` begin like one of the image formats the image server can load.
export function looksLikeImage(bytes) {
  const starts = (...values) => values.every((value, i) => bytes[i] === value);
  return starts(...SIGNATURE) || starts(0xff, 0xd8, 0xff) || starts(0x47, 0x49, 0x46, 0x38)
    || starts(0x42, 0x4d) || (starts(0x52, 0x49, 0x46, 0x46) && bytes.subarray(8, 12).toString('latin1') === 'WEBP');
}
