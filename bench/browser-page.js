// The real page of the test host in Debian's Chromium, holding `library`, for the page
// benchmarks; `close()` stops both and removes the home folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { libraryFile, startTestHost } from '../tests/e2e/support.js';

export async function openBenchPage(library) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-bench-'));
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(Object.assign({
    profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
  }, library)));
  const host = await startTestHost(null, home);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  const close = async () => {
    await browser.close();
    await host.process.stop();
    fs.rmSync(home, { recursive: true, force: true });
  };
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
    await page.goto(host.url + '/');
    await page.waitForSelector('#page .home-page', { timeout: 60000 });
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}
