// What the user meets first, in Chromium against the real native side: the intro, the
// age confirmation, the navigation rail and the Terms window. Screenshots of each are
// kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, startTestHost, waitFor, saveScreenshot } from './support.js';
import { openContext } from './suite-browser.js';

// One context for the whole test, so browser storage survives a reload like a restart.
// The suite's browser lets the intro video play before any gesture.
function openBrowser(t) {
  return openContext(t, { viewport: { width: 1400, height: 900 } }, ['--autoplay-policy=no-user-gesture-required']);
}

const visible = (page, selector) => page.$eval(selector, (e) => e.classList.contains('is-visible'));

test('intro, then the age dialog; a confirmed age is stored and not asked again', async (t) => {
  const home = freshHome(t);
  const host = await startTestHost(t, home);
  const context = await openBrowser(t);
  const page = await context.newPage();
  await page.goto(host.url + '/');
  await page.waitForFunction(() => document.getElementById('startupIntroVideo').currentTime > 0.5);
  saveScreenshot('intro.png', await page.screenshot());
  assert.equal(await visible(page, '#ageVerificationOverlay'), false, 'nothing covers the intro');

  // A click anywhere on the intro skips it (the video may also have ended by now).
  await page.evaluate(() => document.getElementById('startupIntroOverlay').click());
  await page.waitForSelector('#ageVerificationOverlay.is-visible');
  await page.waitForTimeout(100);
  saveScreenshot('age-dialog.png', await page.screenshot());

  await page.click('#ageVerificationConfirmButton');
  await page.waitForSelector('#ageVerificationOverlay.is-visible', { state: 'detached' });
  await waitFor(() => JSON.parse(fs.readFileSync(libraryFile(home), 'utf8')).profile.ageVerificationConfirmed === true,
    'the stored confirmation');

  await page.reload();
  await page.evaluate(() => document.getElementById('startupIntroOverlay').click());
  await page.waitForTimeout(600);
  assert.equal(await visible(page, '#ageVerificationOverlay'), false);
});

test('the rail and the intro preference survive a restart; Terms opens and closes with Escape', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false } }));
  const host = await startTestHost(t, home);
  const context = await openBrowser(t);
  const page = await context.newPage();
  await page.goto(host.url + '/');
  await page.waitForSelector('#page .home-page');
  await page.waitForSelector('#startupIntroOverlay.is-visible', { state: 'detached' });
  await page.waitForTimeout(400);
  saveScreenshot('rail-expanded.png', await page.screenshot());

  await page.click('#sidebarToggle');
  await page.waitForTimeout(300);
  saveScreenshot('rail-collapsed.png', await page.screenshot());

  await page.reload();
  await page.waitForSelector('#page .home-page');
  assert.equal(await page.$eval('#appSidebar', (e) => e.classList.contains('is-collapsed')), true);
  assert.equal(await visible(page, '#startupIntroOverlay'), false, 'the intro stays off after the restart');
  assert.equal(await page.evaluate(() => localStorage.getItem('mirrowvaleStartupAnimationEnabled')), 'false');

  await page.click('[title="Terms & Policies"]');
  await page.waitForSelector('#termsModal.is-open');
  await page.click('#termsDocumentTabPrivacy');
  assert.equal(await page.getAttribute('#termsDocumentTabPrivacy', 'aria-current'), 'page');
  saveScreenshot('terms.png', await page.screenshot());
  await page.keyboard.press('Escape');
  await page.waitForSelector('#termsModal.is-open', { state: 'detached' });
});
