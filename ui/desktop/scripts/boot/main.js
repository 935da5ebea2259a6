// The page's entry module: it sets up the page functions and the controls, then starts the
// page once per load, in a fixed order. The asynchronous steps are started and not waited
// for.

import { setUpPage } from './page-setup.js';
import { callPageFunction } from '../shell/page-functions.js';

const BOOT_STEPS = [
  'initializeMirrowvaleVersionIndicator',
  'initializeTermsModal',
  'initializeCharacterQuickView',
  'initializeAppSidebar',
  'initializeStartupIntro',
  'initializeMirrowvaleStorage',
  'initializeRemoteAccessEventListeners',
];

setUpPage(document);
for (const step of BOOT_STEPS) callPageFunction(step);
