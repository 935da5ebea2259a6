'use strict';

// The page starts here, once per load, in a fixed order. The asynchronous steps are
// started and not waited for. A step whose page area is not part of the page is skipped.
runBootStep('initializeMirrowvaleVersionIndicator');
runBootStep('initializeTermsModal');
runBootStep('initializeCharacterQuickView');
runBootStep('initializeAppSidebar');
runBootStep('initializeStartupIntro');
runBootStep('initializeMirrowvaleStorage');
runBootStep('initializeRemoteAccessEventListeners');
