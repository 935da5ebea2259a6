// The page's entry module: it provides the page functions that lower layers call by name,
// binds the controls of the static markup, and starts the page once per load, in a fixed
// order. The asynchronous steps are started and not waited for.

import { PAGE_FUNCTIONS, PAGE_FUNCTIONS_NOT_BUILT } from './page-function-table.js';
import { bindPageControls, callPageFunction, providePageFunctions } from '../shell/page-functions.js';

const BOOT_STEPS = [
  'initializeMirrowvaleVersionIndicator',
  'initializeTermsModal',
  'initializeCharacterQuickView',
  'initializeAppSidebar',
  'initializeStartupIntro',
  'initializeMirrowvaleStorage',
  'initializeRemoteAccessEventListeners',
];

providePageFunctions(PAGE_FUNCTIONS, PAGE_FUNCTIONS_NOT_BUILT);
bindPageControls(document);
for (const step of BOOT_STEPS) callPageFunction(step);
