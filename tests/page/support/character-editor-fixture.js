// A whole page with the page's markup, a small library and a scripted desktop bridge, for
// tests of the character editor and its save.
//
//   const studio = await openCharacterStudio({ characters: [AVA] });
//   studio.page.showEditCharacter(0);
//   studio.type('#characterName', 'Ava Grey');
//   studio.clickText('button', 'Save Changes');
//   await studio.settle();
//
// Every bridge call is recorded in `studio.calls` as { name, args } copies, in order.
// `studio.saveAnswer(args, call)` answers save_app_data (null unless replaced; a throw or
// a rejected promise fails the save) and `studio.deleteAnswer` answers
// delete_image_studio_output. The Character Library and the details page are stand-ins
// that record their openings in `studio.navigations` and draw a marker into the page
// area, as the real pages replace the editor.
import { loadPage } from './page.js';
import { fakeBridge } from './fake-bridge.js';
import { copy, settle } from './waits.js';

export const PROFILE = { profileId: 'profile-current-user-0001', creatorId: 'Quill' };

export async function openCharacterStudio({
  characters = [],
  chats = null,
  lorebooks = [],
  profile = PROFILE,
  standIns = {},
} = {}) {
  const studio = {
    alerts: [],
    confirms: [],
    confirmAnswer: true,
    navigations: [],
    saveAnswer: () => null,
    deleteAnswer: () => 1,
  };

  const bridge = fakeBridge({
    save_app_data: (args, number) => studio.saveAnswer(args, studio.calls[number - 1]),
    delete_image_studio_output: (args, number) => studio.deleteAnswer(args, studio.calls[number - 1]),
  }, { otherwise: null });
  studio.calls = bridge.calls;

  const page = await loadPage({
    markup: true,
    standIns,
    setup(window) {
      bridge.install(window);
      window.alert = (text) => studio.alerts.push(String(text));
      window.confirm = (text) => {
        studio.confirms.push(String(text));
        return studio.confirmAnswer;
      };
    },
  });
  page.setCharacters(copy(characters));
  page.setChats(chats ? copy(chats) : characters.map(() => null));
  page.setLorebooks(copy(lorebooks));
  page.setProfilePreferences(copy(profile));
  page.openDesktopStorageSaveQueue();

  const area = () => page.document.getElementById('page');
  page.providePageFunctions({
    showCharacters: () => {
      studio.navigations.push('characters');
      area().innerHTML = '<div class="library-stand-in"></div>';
    },
    showCharacterDetails: (index) => {
      studio.navigations.push(['details', index]);
      area().innerHTML = '<div class="details-stand-in"></div>';
    },
  });

  const document = page.document;
  const window = page.window;
  Object.assign(studio, {
    page,
    document,
    window,
    $: (selector) => document.querySelector(selector),
    $$: (selector) => Array.from(document.querySelectorAll(selector)),
    // The first element of the kind whose trimmed text is `text`; fails loudly when none.
    byText(selector, text) {
      const found = Array.from(document.querySelectorAll(selector)).find((element) => element.textContent.trim() === text);
      if (!found) throw new Error(`No ${selector} reads "${text}".`);
      return found;
    },
    click(selectorOrElement) {
      const element = typeof selectorOrElement === 'string' ? document.querySelector(selectorOrElement) : selectorOrElement;
      if (!element) throw new Error(`Nothing to click at ${selectorOrElement}.`);
      // An icon inside a button has no click(); a bubbling click event does the same.
      if (typeof element.click === 'function') element.click();
      else element.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));
      return element;
    },
    clickText(selector, text) {
      return studio.click(studio.byText(selector, text));
    },
    // Typing as the browser reports it: the new value, then an input event that bubbles.
    type(selector, value) {
      const field = document.querySelector(selector);
      field.value = value;
      field.dispatchEvent(new window.Event('input', { bubbles: true }));
      return field;
    },
    choose(selector, value) {
      const field = document.querySelector(selector);
      if (field.type === 'checkbox') field.checked = value;
      else field.value = value;
      field.dispatchEvent(new window.Event('change', { bubbles: true }));
      return field;
    },
    // Hands the picker these files and reports the pick; `files` may hold stand-ins that
    // a file reader cannot read. Resolves once the image list has been drawn again, which
    // ends every pick that held files.
    pickFiles(files) {
      const picker = document.getElementById('characterImage');
      const redrawn = files.length === 0 ? null : new Promise((resolve, reject) => {
        const observer = new window.MutationObserver(() => {
          observer.disconnect();
          clearTimeout(timer);
          resolve();
        });
        const timer = setTimeout(() => {
          observer.disconnect();
          reject(new Error('The image list was not drawn again.'));
        }, 2000);
        observer.observe(document.getElementById('characterImageManager'), { childList: true });
      });
      Object.defineProperty(picker, 'files', { value: files, configurable: true });
      picker.dispatchEvent(new window.Event('change', { bubbles: true }));
      return redrawn || studio.settle();
    },
    imageFile(name, text, type = 'image/png') {
      return new window.File([text], name, { type });
    },
    saveState: () => document.getElementById('characterEditorSaveState').textContent,
    isOpen: (id) => document.getElementById(id).classList.contains('is-open'),
    bridgeNames: () => studio.calls.map((call) => call.name),
    savedLibraries: () => [...bridge.saves],
    // Lets file reads, awaited saves and the clean-up chain run to their end.
    settle,
  });
  return studio;
}
