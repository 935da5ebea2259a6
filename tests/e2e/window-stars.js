// Favourite stars in the real window, marked the way a user marks them: the Characters page
// opened from the rail, and the mouse on the cards' stars. Two marks a tenth of a second
// apart reach the page while it is still writing the first one's save.
import { waitFor } from './support.js';
import { waitForWindow, windowOrigin, xdotool } from './x11.js';

export const starOf = (index) =>
  `#characterLibraryResults .character-card[data-character-index="${index}"] .character-card-favorite`;

// The Characters page, with the cards up to `index` drawn.
export async function openCharacters(window, index = 1) {
  await window.click('.sidebar-nav-button[data-sidebar-page="characters"]');
  await waitFor(() => window.run(`return Boolean(document.querySelector('${starOf(index)}'));`), 'the character cards');
}

// Where the centre of each element lies on the display, for the mouse.
export async function centresOnDisplay(window, selectors) {
  const origin = await windowOrigin(await waitForWindow('Mirrowvale'));
  const centres = await window.run(`return ${JSON.stringify(selectors)}.map((css) => {
    const box = document.querySelector(css).getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  });`);
  return centres.map(({ x, y }) => ({ x: Math.round(origin.x + x), y: Math.round(origin.y + y) }));
}

// Clicks the stars of the first and the second character a tenth of a second apart, then
// waits only until the page shows both. A page busy on a loaded machine can let a click go
// by: a star still unmarked after twenty seconds is clicked again, twice at most. The page
// is looked at without a pause (not through waitFor), so the signal can come before the
// stars' saves have landed.
export async function markTwoFavourites(window) {
  const stars = [starOf(0), starOf(1)];
  const [first, second] = await centresOnDisplay(window, stars);
  await xdotool('mousemove', '--sync', first.x, first.y, 'click', '1', 'sleep', '0.1',
    'mousemove', '--sync', second.x, second.y, 'click', '1');
  const marked = () => window.run(`return ${JSON.stringify(stars)}.map((css) => document.querySelector(css).classList.contains('is-favorite'));`);
  for (let attempt = 1; ; attempt += 1) {
    const deadline = Date.now() + 20000;
    let shown = await marked();
    while (!shown.every(Boolean) && Date.now() < deadline) shown = await marked();
    if (shown.every(Boolean)) return;
    if (attempt === 3) throw new Error(`the page never showed both stars marked: ${JSON.stringify(shown)}`);
    // The driver clicks it, needing no pointer: a star the pointer missed was seen missed
    // again on every later try.
    for (const [i, css] of stars.entries()) {
      if (!shown[i]) await window.click(css);
    }
  }
}
