// Installs the ComfyUI stand-in into an add-on folder the way the real add-on holds the
// server: runtime/python_embeded/python (a launcher that runs the stand-in with this node)
// and runtime/ComfyUI/main.py (an empty script, present because the interpreter refuses a
// script that does not exist).
//
//   import { installComfyStandin } from '.../tests/standins/comfyui/install-standin.js';
//   installComfyStandin(addonFolder);          // returns the launcher's path
// or, from any test that is not written in JavaScript:
//   node tests/standins/comfyui/install-standin.js ADDON_FOLDER    // prints that path
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const STANDIN = fileURLToPath(new URL('./comfyui-standin.js', import.meta.url));

const shellQuote = (text) => `'${text.replaceAll("'", "'\\''")}'`;

export function installComfyStandin(addonFolder) {
  const runtime = path.join(addonFolder, 'runtime');
  const launcher = path.join(runtime, 'python_embeded', 'python');
  fs.mkdirSync(path.dirname(launcher), { recursive: true });
  // The app refuses an add-on folder or interpreter that other users can change, so neither
  // takes its mode from the umask.
  fs.chmodSync(addonFolder, 0o755);
  fs.mkdirSync(path.join(runtime, 'ComfyUI'), { recursive: true });
  // exec keeps one process, so the pid the app records and terminates is the stand-in's.
  fs.writeFileSync(launcher, `#!/bin/sh\nexec ${shellQuote(process.execPath)} ${shellQuote(STANDIN)} "$@"\n`, { mode: 0o755 });
  fs.chmodSync(launcher, 0o755);
  const main = path.join(runtime, 'ComfyUI', 'main.py');
  if (!fs.existsSync(main)) fs.writeFileSync(main, '');
  return launcher;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 3) {
    process.stderr.write('usage: node install-standin.js ADDON_FOLDER\n');
    process.exit(2);
  }
  process.stdout.write(installComfyStandin(path.resolve(process.argv[2])) + '\n');
}
