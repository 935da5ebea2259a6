// The persona pages on a whole page: the page's markup, a small library with personas and
// the scripted desktop bridge of the character editor's fixture (recorded calls, alerts,
// confirms, `saveAnswer`, `settle`, `click`, `type`, `choose`, `byText`).
//
//   const app = await openPersonaPages({ personas: [RIN] });
//   app.page.showPersonas();
//   app.click('.persona-card');
import { openCharacterStudio } from './character-editor-fixture.js';
import { copy } from './waits.js';

export const HOSTILE = '<img src=x onerror=alert(1)>';
export const IMAGE = 'data:image/png;base64,UklO';

// A complete persona as the library stores it, and a bare one from older data.
export const RIN = {
  id: 'persona-rin',
  name: 'Rin',
  imageData: IMAGE,
  gender: 'custom',
  customGender: 'Nonbinary',
  pronouns: 'they/them',
  physicalDescription: '## Looks\nA **tall** courier with a scar.',
  personalityBackground: 'Grew up on the docks.',
  extraDetails: 'Speaks softly.',
};
export const MAE = {
  id: 'persona-mae',
  name: 'Mae',
  imageData: '',
  gender: '',
  customGender: '',
  pronouns: '',
  physicalDescription: '',
  personalityBackground: '',
  extraDetails: '',
};

export async function openPersonaPages({ personas = [], characters = [], chats = null, profile } = {}) {
  const app = await openCharacterStudio({ characters, chats, ...(profile ? { profile } : {}) });
  app.page.setPersonas(copy(personas));
  app.page.initializeCharacterQuickView();
  Object.assign(app, {
    pageText: () => app.document.getElementById('page').textContent,
    isPersonaQuickViewOpen: () => app.document.getElementById('personaQuickViewModal').classList.contains('is-open'),
    press(key, target = app.document) {
      const event = new app.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event;
    },
    // Hands the persona image chooser these files and reports the choice; the promise
    // ends once every file reading it started has ended, however long the reading takes.
    async startPersonaImageChoice(files) {
      const picker = app.document.getElementById('personaImage');
      Object.defineProperty(picker, 'files', { value: files, configurable: true });
      const readings = [];
      const PageFileReader = app.window.FileReader;
      app.window.FileReader = class extends PageFileReader {
        constructor() {
          super();
          readings.push(new Promise((resolve) => {
            this.addEventListener('loadend', resolve);
            this.readAsDataURL = (blob) => {
              try {
                return PageFileReader.prototype.readAsDataURL.call(this, blob);
              } catch (error) {
                resolve();
                throw error;
              }
            };
          }));
        }
      };
      try {
        picker.dispatchEvent(new app.window.Event('change', { bubbles: true }));
      } finally {
        app.window.FileReader = PageFileReader;
      }
      await Promise.all(readings);
      await app.settle();
    },
    choosePersonaImage: (files) => app.startPersonaImageChoice(files),
    budgetPanel() {
      const panel = app.document.getElementById('personaBudgetPanel');
      return {
        total: app.document.getElementById('personaBudgetTotal').textContent,
        help: app.document.getElementById('personaBudgetHelp').textContent,
        near: panel.classList.contains('is-near-limit'),
        over: panel.classList.contains('is-over-limit'),
      };
    },
  });
  return app;
}
