// Card pictures: which sources count as animated GIFs, the picture markup with its
// placeholder, and the still that a GIF card shows until the pointer is on it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { buildCharacterCardImageMarkup, buildCharacterCardImageWithoutSource, isGifImageSource } from '../../ui/desktop/scripts/editors/characters/card-images.js';

const GIF = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
const PNG = 'data:image/png;base64,iVBORw0KGgo=';

test('which image sources count as GIFs', () => {
  const cases = [
    ['a GIF data URL', GIF, true],
    ['a GIF data URL with its media type in capitals', 'data:IMAGE/GIF;base64,R0lG', true],
    ['a GIF data URL without base64', 'data:image/gif,GIF89a', true],
    ['a GIF data URL with spaces around it', '  ' + GIF + '  ', true],
    ['a PNG data URL', PNG, false],
    ['a file address ending in .gif', 'https://example.com/cards/ava.gif', true],
    ['upper-case .GIF followed by a query', 'https://example.com/cards/ava.GIF?size=large', true],
    ['.gif followed by a fragment', 'https://example.com/ava.gif#frame', true],
    ['.gif written with an escape', 'https://example.com/ava%2Egif', true],
    ['a stray percent sign is read as written', 'https://example.com/100%/ava.gif', true],
    ['a name such as gif.png', 'https://example.com/gif.png', false],
    ['.gif inside a longer extension', 'https://example.com/ava.gifv', false],
    ['a data URL of another type naming gif', 'data:image/png;name=a.gif;base64,AAAA', false],
    ['empty', '', false],
    ['only spaces', '   ', false],
    ['missing', undefined, false],
    ['null', null, false],
  ];
  for (const [name, source, expected] of cases) assert.equal(isGifImageSource(source), expected, name);
});

test('the card picture markup, its placeholder and its escaping', () => {
  const cases = [
    ['no source', '', 'Ava', '<div class="character-card-no-image">No image added</div>'],
    ['a blank source', '   ', 'Ava', '<div class="character-card-no-image">No image added</div>'],
    ['a picture', ` ${PNG} `, 'Ava card image', `<img class="character-card-image" src="${PNG}" alt="Ava card image">`],
    ['no alternative text', PNG, undefined, `<img class="character-card-image" src="${PNG}" alt="Character card image">`],
    ['a GIF is marked', GIF, 'Flicker', `<img class="character-card-image" src="${GIF}" alt="Flicker" data-hover-gif="true">`],
    ['hostile source and text stay inside their attributes',
      'data:image/png;base64,x" onerror="alert(1)', '<img src=x onerror=alert(1)>',
      '<img class="character-card-image" src="data:image/png;base64,x&quot; onerror=&quot;alert(1)"'
        + ' alt="&lt;img src=x onerror=alert(1)&gt;">'],
  ];
  for (const [name, source, alt, expected] of cases) assert.equal(buildCharacterCardImageMarkup(source, alt), expected, name);
  // The grid of a whole library sets the sources after drawing; everything else is the same.
  assert.equal(buildCharacterCardImageWithoutSource(GIF, 'Flicker'), '<img class="character-card-image" alt="Flicker" data-hover-gif="true">');
  assert.equal(buildCharacterCardImageWithoutSource('', 'Ava'), '<div class="character-card-no-image">No image added</div>');
});

// A page whose picture loader and canvas are recorders: `pictures` are the loaders made,
// each with `load()` to finish loading; `draws` the drawings; `failDrawing` makes drawing
// throw as a canvas tainted by a remote picture does.
async function openGifPage() {
  const pictures = [];
  const draws = [];
  const state = { failDrawing: false };
  const page = await loadPage({
    setup(window) {
      window.Image = class {
        constructor() {
          this.listeners = [];
          this.naturalWidth = 0;
          this.naturalHeight = 0;
          pictures.push(this);
        }
        addEventListener(type, listener) {
          if (type === 'load') this.listeners.push(listener);
        }
        load(width, height) {
          this.naturalWidth = width;
          this.naturalHeight = height;
          for (const listener of this.listeners) listener();
        }
      };
      window.HTMLCanvasElement.prototype.getContext = function getContext() {
        const canvas = this;
        return {
          drawImage(picture, x, y) {
            if (state.failDrawing) throw new Error('The canvas has been tainted by cross-origin data.');
            draws.push({ canvas, picture, x, y });
          },
        };
      };
    },
  });
  const document = page.document;
  const card = (source, name) => `<div class="character-card" data-name="${name}"><div class="character-card-image-area">`
    + buildCharacterCardImageMarkup(source, name) + '</div></div>';
  document.body.innerHTML = '<div id="page"></div><section id="grid">' + card(GIF, 'gif') + card(PNG, 'png') + '</section>'
    + '<section id="loose">' + buildCharacterCardImageMarkup(GIF, 'loose') + '</section>';
  const parts = (name) => {
    const root = document.querySelector(`[data-name="${name}"]`);
    return {
      card: root,
      area: root.querySelector('.character-card-image-area'),
      image: root.querySelector('img'),
      stills: root.querySelectorAll('canvas.character-card-gif-still'),
    };
  };
  // The source before each change of the picture's source from now on: a source taken away
  // and given back reads [source, null].
  const sourceChanges = (image) => {
    const changes = [];
    new page.window.MutationObserver((records) => {
      for (const record of records) changes.push(record.oldValue);
    }).observe(image, { attributes: true, attributeFilter: ['src'], attributeOldValue: true });
    return changes;
  };
  return { page, document, pictures, draws, state, parts, sourceChanges };
}

const shown = ({ image, stills }) => ({ image: image.style.visibility !== 'hidden', still: !stills[0].hidden });

test('a GIF card rests on a still of its first frame and plays from the start while the pointer is on it', async () => {
  const { page, pictures, draws, parts, sourceChanges } = await openGifPage();
  page.initializeHoverGifCards(page.document.getElementById('grid'));
  const gif = parts('gif');
  assert.ok(gif.area.classList.contains('has-hover-gif'));
  assert.equal(gif.stills.length, 1);
  assert.equal(gif.stills[0].nextElementSibling, gif.image);
  assert.equal(gif.stills[0].getAttribute('aria-hidden'), 'true');
  assert.equal(gif.image.getAttribute('data-hover-gif-ready'), 'true');
  assert.deepEqual(shown(gif), { image: false, still: true });

  assert.equal(pictures.length, 1);
  assert.equal(pictures[0].crossOrigin, 'anonymous');
  assert.equal(pictures[0].src, GIF);
  pictures[0].load(48, 32);
  assert.deepEqual([gif.stills[0].width, gif.stills[0].height], [48, 32]);
  assert.deepEqual(draws.map(({ canvas, picture, x, y }) => [canvas === gif.stills[0], picture === pictures[0], x, y]), [[true, true, 0, 0]]);

  const changes = sourceChanges(gif.image);
  gif.card.dispatchEvent(new page.window.MouseEvent('mouseenter'));
  await Promise.resolve();
  assert.deepEqual(shown(gif), { image: true, still: false });
  assert.deepEqual(changes.splice(0), [GIF, null]);
  assert.equal(gif.image.getAttribute('src'), GIF);
  gif.card.dispatchEvent(new page.window.MouseEvent('mouseleave'));
  await Promise.resolve();
  assert.deepEqual(shown(gif), { image: false, still: true });
  assert.deepEqual(changes.splice(0), [GIF, null]);

  const png = parts('png');
  assert.equal(png.stills.length, 0);
  assert.equal(png.image.hasAttribute('data-hover-gif-ready'), false);
  assert.equal(png.area.classList.contains('has-hover-gif'), false);
});

test('preparing the same cards again adds no second still, loader or hover listener', async () => {
  const { page, pictures, parts, sourceChanges } = await openGifPage();
  page.initializeHoverGifCards(page.document.getElementById('grid'));
  page.initializeHoverGifCards(page.document.getElementById('grid'));
  page.initializeHoverGifCards();
  const gif = parts('gif');
  assert.equal(gif.stills.length, 1);
  assert.equal(pictures.length, 1);
  const changes = sourceChanges(gif.image);
  gif.card.dispatchEvent(new page.window.MouseEvent('mouseenter'));
  await Promise.resolve();
  assert.deepEqual(changes, [GIF, null]);
});

test('a GIF outside a card is only marked; the root given limits the search', async () => {
  const { page, document, pictures } = await openGifPage();
  page.initializeHoverGifCards(document.getElementById('loose'));
  const loose = document.querySelector('#loose img');
  assert.equal(loose.getAttribute('data-hover-gif-ready'), 'true');
  assert.equal(document.querySelectorAll('#loose canvas').length, 0);
  assert.equal(loose.style.visibility, '');
  assert.equal(document.querySelector('[data-name="gif"] img').hasAttribute('data-hover-gif-ready'), false);
  assert.equal(pictures.length, 0);
});

test('a still that cannot be drawn stays empty and the card still plays on hover', async () => {
  const { page, pictures, draws, state, parts } = await openGifPage();
  state.failDrawing = true;
  page.initializeHoverGifCards();
  const gif = parts('gif');
  assert.doesNotThrow(() => pictures[0].load(0, 0));
  assert.deepEqual([gif.stills[0].width, gif.stills[0].height], [1, 1]);
  assert.equal(draws.length, 0);
  gif.card.dispatchEvent(new page.window.MouseEvent('mouseenter'));
  assert.deepEqual(shown(gif), { image: true, still: false });
});

test('the library page prepares its GIF cards when it draws them, and a search leaves them prepared', async () => {
  const { page, document } = await openGifPage();
  page.setCharacters([{ name: 'Flicker', imageDataList: [GIF] }, { name: 'Still', imageDataList: [PNG] }]);
  page.showCharacters();
  assert.equal(document.querySelectorAll('#page canvas.character-card-gif-still').length, 1);
  const box = document.getElementById('characterLibrarySearch');
  box.value = 'flick';
  box.dispatchEvent(new page.window.Event('input', { bubbles: true }));
  assert.equal(document.querySelectorAll('#page .character-card:not([hidden])').length, 1);
  assert.equal(document.querySelectorAll('#page canvas.character-card-gif-still').length, 1);
});
