// What the Image Studio browser and window tests share: an add-on folder holding the
// ComfyUI stand-in as the add-on's interpreter, a library whose characters carry real PNG
// images, and the guard around the fixed port 8188, which the window tests' add-ons use:
// it must be free before a test and is freed after it, whoever started the stand-in. The
// browser tests give their add-ons free ports instead, so they run beside other suites.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { installComfyStandin } from '../standins/comfyui/install-standin.js';
import { PROGRAMS, installProgram, pngImage, startProgram, waitFor } from './support.js';

export const COMFY_PORT = 8188;
const WORKFLOW = fileURLToPath(new URL('../standins/comfyui/qwen-image-edit-api.json', import.meta.url));

export const dataUrlOf = (png) => 'data:image/png;base64,' + png.toString('base64');
export const paintedImage = (colour) => dataUrlOf(pngImage(32, 32, () => colour));

// addons/Mirrowvale-Image-Studio below `folder`, complete enough for the app to start it:
// the interpreter (the stand-in), ComfyUI's main script, the API workflow, the models
// folder and the configuration, whose path fields the app replaces anyway. ComfyUI
// listens on `port`.
export function installStudioAddon(folder, port = COMFY_PORT) {
  const addon = path.join(folder, 'addons', 'Mirrowvale-Image-Studio');
  installComfyStandin(addon);
  for (const part of ['config', 'workflows', 'models', 'input', 'output']) fs.mkdirSync(path.join(addon, part), { recursive: true });
  fs.copyFileSync(WORKFLOW, path.join(addon, 'workflows', 'mirrowvale_qwen_image_edit_api.json'));
  const paths = Object.fromEntries(['runtimeRoot', 'comfyRoot', 'pythonExe', 'comfyMain', 'workflowPath', 'modelsRoot', 'inputDir', 'outputDir'].map((key) => [key, '']));
  const config = path.join(addon, 'config', 'image-studio.json');
  fs.writeFileSync(config, JSON.stringify({ ...paths, host: '127.0.0.1', port }));
  // The app refuses a configuration that other users can change, whatever the umask made of it.
  fs.chmodSync(config, 0o644);
  return {
    folder: addon,
    log: path.join(folder, 'comfy.log'),
    output: path.join(addon, 'output'),
    input: path.join(addon, 'input'),
    python: path.join(addon, 'runtime', 'python_embeded', 'python'),
    main: path.join(addon, 'runtime', 'ComfyUI', 'main.py'),
    release: path.join(folder, 'comfy-release'),
    port,
  };
}

// A copy of the app in `home`/bin, so the add-on in `home` is found beside the program.
export function installAppBesideAddon(home) {
  return installProgram(PROGRAMS.app, path.join(home, 'bin'));
}

// The stand-in's steering: its log, and sampler steps slow enough (25 x 160 ms) that the
// page shows the running job for a few seconds.
export function comfyEnv(addon, extra = {}) {
  return { MIRROWVALE_COMFY_LOG: addon.log, MIRROWVALE_COMFY_STEP_MS: '160', ...extra };
}

// The stand-in's steering for generations that run until the test lets them end: each
// job holds before its first sampler step until releaseGenerations() is called.
export const heldGenerations = (addon) => ({ MIRROWVALE_COMFY_HOLD: addon.release });
export const releaseGenerations = (addon) => fs.writeFileSync(addon.release, '');

export function comfyEvents(addon) {
  if (!fs.existsSync(addon.log)) return [];
  return fs.readFileSync(addon.log, 'utf8').split('\n').slice(0, -1).map((line) => JSON.parse(line));
}

// Every PNG below the output folder, as ComfyUI's copies of the generated images.
export function outputImages(addon) {
  if (!fs.existsSync(addon.output)) return [];
  return fs.readdirSync(addon.output, { recursive: true }).filter((name) => name.endsWith('.png'));
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.setTimeout(1000);
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('timeout', () => { socket.destroy(); resolve(false); });
    socket.once('error', () => resolve(false));
  });
}

// Fails the test when another program holds the port. A stand-in of an earlier test ends
// with the app or host that started it, or is stopped by the test that started it, and
// may take a moment to let go of the port, so the test waits for that first.
export async function guardComfyPort() {
  try {
    await waitFor(async () => !(await portAnswers(COMFY_PORT)), `port ${COMFY_PORT} to be free`, 10000);
  } catch {
    throw new Error(`port ${COMFY_PORT} is in use; Image Studio tests need it free`);
  }
}

// A stand-in the test starts itself, as a ComfyUI started outside the app would run: on
// the add-on's folders and port, without the page's origin allowed on its socket.
export async function startOutsideComfy(t, addon, env = {}) {
  const args = ['-s', addon.main, '--windows-standalone-build', '--disable-auto-launch', '--input-directory', addon.input,
    '--output-directory', addon.output, '--listen', '127.0.0.1', '--port', String(COMFY_PORT)];
  const child = startProgram(t, addon.python, args, Object.assign({}, process.env, comfyEnv(addon, env)));
  await waitFor(() => {
    if (child.exitCode !== null) throw new Error(`the stand-in ended with ${child.exitCode}: ${child.stderrText}`);
    return comfyEvents(addon).some((entry) => entry.event === 'listening' && entry.pid === child.pid);
  }, 'the outside ComfyUI to listen', 10000);
  return child;
}
