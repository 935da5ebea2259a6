// A page with a small library and a scripted Image Studio: the status the runtime reports,
// a generation the test finishes by hand, the app's progress events and ComfyUI's relayed
// messages, the dialogs, and a record of every socket the page would open (it opens none).
//
//   const studio = await openImageStudio({ characters: [...] });
//   studio.click('Generate Image'); const job = await studio.nextGeneration();
//   studio.emitProgress({ stage: 'queued', message: '...', promptId: 'p-1' });
//   studio.emitComfyMessage({ type: 'progress', data: { value: 3, max: 20 } });
//   job.resolve({ imageData: IMAGE }); await studio.settle();
import { loadPage } from './page.js';
import { fakeBridge } from './fake-bridge.js';
import { settle } from './waits.js';

// Small distinct data URLs; the page never decodes them.
export const imageOf = (name) => `data:image/png;base64,${Buffer.from(name).toString('base64')}`;

export function character(name, imageNames = []) {
  const images = imageNames.map(imageOf);
  return { name, tags: [], imageData: images[0] || '', imageDataList: images, publicDescription: '', greeting: '' };
}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => { resolve = yes; reject = no; });
  return { promise, resolve, reject };
}

// `status` is the reply of image_studio_status (or a function giving it); `commands`
// replaces single commands. Later, `studio.saveFails` makes library saves fail with that
// text.
export async function openImageStudio({ characters = [], status = { installed: true, running: false, message: '' }, commands = {}, open = true } = {}) {
  const studio = {
    alerts: [],
    sockets: [],
    saves: [],
    generations: [],
    waiting: [],
    listeners: new Map(),
    saveFails: '',
    status,
  };
  studio.bridge = fakeBridge({
    image_studio_status: () => (typeof studio.status === 'function' ? studio.status() : studio.status),
    prepare_image_studio_session: null,
    start_image_studio: null,
    stop_local_chat_model: null,
    stop_image_studio_runtime: null,
    delete_image_studio_output: 1,
    save_app_data: (args) => {
      if (studio.saveFails) throw studio.saveFails;
      studio.saves.push(args.data);
      return null;
    },
    generate_image_studio_image: () => {
      const job = deferred();
      studio.generations.push(job);
      const waiter = studio.waiting.shift();
      if (waiter) waiter(job);
      return job.promise;
    },
    ...commands,
  });
  const page = await loadPage({
    markup: true,
    setup(window) {
      studio.bridge.install(window);
      window.__MIRROWVALE__.event = {
        listen: async (name, handler) => {
          if (!studio.listeners.has(name)) studio.listeners.set(name, new Set());
          studio.listeners.get(name).add(handler);
          return () => studio.listeners.get(name).delete(handler);
        },
      };
      window.WebSocket = class RecordedSocket {
        constructor(url) {
          studio.sockets.push(url);
        }
      };
      window.alert = (text) => studio.alerts.push(String(text));
    },
  });
  page.setCharacters(JSON.parse(JSON.stringify(characters)));
  page.setChats(characters.map(() => null));
  page.openDesktopStorageSaveQueue();
  Object.assign(studio, {
    page,
    document: page.document,
    openPage: () => openPageOf(studio),
    settle,
    byId: (id) => page.document.getElementById(id),
    button: (label) => Array.from(page.document.querySelectorAll('#page button')).find((button) => button.textContent === label),
    click(label) {
      const button = studio.button(label);
      if (!button) throw new Error(`no button "${label}"`);
      button.click();
    },
    type(id, text, eventName = 'input') {
      const field = studio.byId(id);
      field.value = text;
      field.dispatchEvent(new page.window.Event(eventName, { bubbles: true }));
    },
    // The generation the page asks for next (or has just asked for).
    nextGeneration() {
      const started = studio.generations[studio.generations.length - 1];
      if (started && !started.taken) {
        started.taken = true;
        return Promise.resolve(started);
      }
      return new Promise((resolve) => studio.waiting.push((job) => { job.taken = true; resolve(job); }));
    },
    emit(event, payload) {
      for (const handler of studio.listeners.get(event) || []) handler({ event, payload });
    },
    emitProgress: (payload) => studio.emit('image-studio-progress', payload),
    emitComfyMessage: (payload) => studio.emit('image-studio-comfyui-message', payload),
    listening: (event = 'image-studio-progress') => (studio.listeners.get(event) || new Set()).size,
    resultText: () => studio.byId('imageStudioResult').textContent,
    commandArgs: (name) => studio.bridge.calls.filter((call) => call.name === name).map((call) => call.args),
  });
  if (open) await studio.openPage();
  return studio;
}

// Through the rail, as the user opens the page.
export function openPageOf(studio) {
  studio.document.querySelector('[data-sidebar-page="image-studio"]').click();
  return settle();
}
