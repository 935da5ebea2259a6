// Prints how long exchanging a character takes in Chromium with the real page served by
// the test host: exporting a character that carries four 2 MB images into the export
// folder (the desktop side writes the file) and as a download, and importing that file
// again (read, checked, added and saved). Median and slowest of repeated runs. Figures only.
// Both ways that reach the desktop side carry the whole file over the bridge, which in
// Chromium is an upload through the browser's network stack.
//   MIRROWVALE_BUILD=build node bench/exchange.js
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pngChunk, pngEnd, pngStart } from '../tests/e2e/support.js';
import { openBenchPage } from './browser-page.js';

const IMAGE_BYTES = 2 * 1024 * 1024;
const RUNS = 7;

// A real 64 x 64 PNG of about 2 MB: a text chunk carries the bulk, different per image.
function pngDataUrl(label) {
  const text = Buffer.from('Comment\0' + label + ' ' + 'x'.repeat(IMAGE_BYTES), 'latin1');
  const png = Buffer.concat([pngStart(64, 64), pngChunk('tEXt', text), pngEnd(64, 64, (x, y) => [x * 4, y * 4, 128])]);
  return 'data:image/png;base64,' + png.toString('base64');
}

function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function report(title, times) {
  console.log(`  ${title}: median ${median(times).toFixed(1)} ms, slowest ${Math.max(...times).toFixed(1)} ms`);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-exports-'));
const images = [1, 2, 3, 4].map((n) => pngDataUrl('image ' + n));
const { page, close } = await openBenchPage({
  characters: [{ name: 'Harbour Keeper', personalityProfile: 'Calm and watchful.', greeting: 'Evening.', images, imageData: images[0] }],
  chats: [null],
});
try {
  await page.evaluate(() => { window.alert = () => {}; });
  const timeExport = (exportFolderPath) => page.evaluate(async (chosen) => {
    const state = await import('/scripts/library/library-state.js');
    state.setProfilePreferences(Object.assign({}, state.profilePreferences, { exportFolderPath: chosen }));
    const { exportCharacter } = await import('/scripts/editors/characters/character-exchange.js');
    const start = performance.now();
    await exportCharacter(0);
    return performance.now() - start;
  }, exportFolderPath);

  const toFolder = [];
  const asDownload = [];
  for (let run = 0; run < RUNS; ++run) {
    toFolder.push(await timeExport(folder));
    asDownload.push(await timeExport(''));
  }
  const written = fs.readdirSync(folder).map((name) => path.join(folder, name));
  const fileText = fs.readFileSync(written[0], 'utf8');

  const importing = [];
  for (let run = 0; run < RUNS; ++run) {
    importing.push(await page.evaluate(async (text) => {
      const { importCharacter } = await import('/scripts/editors/characters/character-exchange.js');
      const file = new File([text], 'Harbour_Keeper.json', { type: 'application/json' });
      const start = performance.now();
      await importCharacter({ target: { files: [file], value: '' } });
      const took = performance.now() - start;
      // Every run imports into the same library: the one character the bench started with.
      const state = await import('/scripts/library/library-state.js');
      state.characters.splice(1);
      state.chats.splice(1);
      return took;
    }, fileText));
  }

  console.log(`Character exchange file with four 2 MB images: ${(Buffer.byteLength(fileText) / 1e6).toFixed(1)} MB`);
  report('export into the export folder (desktop side writes it)', toFolder);
  report('export as a download', asDownload);
  report('import (read, check, add the character, save the two-character library)', importing);
} finally {
  await close();
  fs.rmSync(folder, { recursive: true, force: true });
}
