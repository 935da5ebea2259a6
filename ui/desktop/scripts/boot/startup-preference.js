// The Profile's start-up video switch, applied once the library has loaded: the browser
// storage copy follows it, so the next start decides before its own load.

import { getNewChatDefaults } from '../library/profile.js';
import { beginStartupIntroImmediately, cacheStartupAnimationPreference, dismissStartupIntro } from '../shell/startup-intro.js';

export function applySavedStartupAnimationPreference() {
  const enabled = getNewChatDefaults().startupAnimationEnabled !== false;
  cacheStartupAnimationPreference(enabled);
  if (!enabled) dismissStartupIntro();
  else beginStartupIntroImmediately();
}
