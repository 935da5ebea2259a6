// Prints how long the Character Library takes in Chromium with 1,000 characters that each
// carry a 300 KB card image: showCharacters from another page plus the layout it causes
// (the first cards; the rest follow in batches, timed until the last is in), and one keystroke
// in its search box (the input event, the re-filter and the layout), median and slowest
// of repeated runs, with the real page served by the test host. Figures only.
//   MIRROWVALE_BUILD=build node bench/library-page.js
import { pngChunk, pngEnd, pngStart } from '../tests/e2e/support.js';
import { openBenchPage } from './browser-page.js';

const CHARACTERS = 1000;
const IMAGE_BYTES = 300 * 1024;
const RUNS = 9;

// A text chunk whose whole length is a multiple of three bytes, so its base64 can be
// joined to the others' without padding in between.
function textChunk(text) {
  let data = Buffer.from('Comment\0' + text, 'latin1');
  while ((data.length + 12) % 3 !== 0) data = Buffer.concat([data, Buffer.from(' ')]);
  return pngChunk('tEXt', data);
}

// Every character's image is a real 96 x 96 PNG of about 300 KB, different for each
// character (a text chunk holds its number), built from base64 parts the page joins.
function imageParts() {
  const bulk = textChunk('x'.repeat(IMAGE_BYTES - 8000));
  return {
    start: pngStart(96, 96).toString('base64'),
    numbers: Array.from({ length: CHARACTERS }, (_, i) => textChunk('character ' + i).toString('base64')),
    bulk: bulk.toString('base64'),
    end: pngEnd(96, 96, (x, y) => [x * 2, y * 2, 160]).toString('base64'),
  };
}

function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function report(title, times) {
  console.log(`  ${title}: median ${median(times).toFixed(1)} ms, slowest ${Math.max(...times).toFixed(1)} ms`);
}

async function main() {
  const { page, close } = await openBenchPage({});
  try {
    // The library goes straight into the page's memory: loading 400 MB through the bridge
    // is the start-up's cost, not the library page's.
    const parts = imageParts();
    await page.evaluate(async (image) => {
      const { setCharacters } = await import('/scripts/library/library-state.js');
      const words = ['harbour', 'lantern', 'tide', 'ledger', 'captain', 'storm'];
      setCharacters(image.numbers.map((number, i) => {
        const source = 'data:image/png;base64,' + image.start + number + image.bulk + image.end;
        // A joined string stays a chain of its parts until first read; a library read from
        // its file is flat from the start.
        /x/.test(source);
        return {
          name: `Character ${i} ${words[i % words.length]}`,
          tags: [words[(i + 1) % words.length], 'tag ' + (i % 17)],
          publicDescription: `A **${words[i % words.length]}** keeper with a long story about the quay. `.repeat(3),
          gender: ['Female', 'Male', 'Other', ''][i % 4],
          contentRating: ['SFW', 'NSFW', ''][i % 3],
          isFavorite: i % 5 === 0,
          imageData: source,
          imageDataList: [source],
        };
      }));
    }, parts);
    console.log(`Character Library in Chromium, ${CHARACTERS} characters with a ${IMAGE_BYTES / 1024} KB image each, ${RUNS} runs`);

    const renders = await page.evaluate(async (runs) => {
      const { showCharacters } = await import('/scripts/editors/characters/character-library.js');
      const { showHome } = await import('/scripts/online/home.js');
      const times = { first: [], all: [] };
      const total = document.querySelectorAll.bind(document, '#page .character-card');
      const pause = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
      for (let run = 0; run < runs; run += 1) {
        showHome();
        await pause();
        const start = performance.now();
        showCharacters();
        void document.body.offsetHeight;
        times.first.push(performance.now() - start);
        while (total().length < 1000) await new Promise((resolve) => setTimeout(resolve, 0));
        void document.body.offsetHeight;
        times.all.push(performance.now() - start);
        await pause();
      }
      return times;
    }, RUNS);
    report('showCharacters from another page + layout (the page answers again)', renders.first);
    report('until all 1,000 cards are in the page', renders.all);

    // Each keystroke types one more letter of a query that narrows the grid step by step,
    // then the query is cleared so every run starts from the whole library.
    const keystrokes = await page.evaluate(async (runs) => {
      const box = document.querySelector('#page input[type="search"]');
      const times = [];
      for (let run = 0; run < runs; run += 1) {
        for (const text of ['h', 'ha', 'har', '']) {
          const start = performance.now();
          box.value = text;
          box.dispatchEvent(new Event('input', { bubbles: true }));
          void document.body.offsetHeight;
          if (text !== '') times.push(performance.now() - start);
          await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 20)));
        }
      }
      return times;
    }, RUNS);
    report('one search keystroke + layout', keystrokes);
    console.log('  cards shown at the end: ' + await page.$$eval('#page .character-card', (cards) => cards.filter((card) => card.offsetParent !== null).length));
  } finally {
    await close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
