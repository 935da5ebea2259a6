// The page's last script: the document above it is complete when it runs.
import { startPhonePage } from './phone-app.js';

startPhonePage();
