// The real app window driven through WebKitGTK's WebDriver, for the window tests and the
// benchmarks, and what they need to know about its processes.
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAMS, homeEnv, freePort, startProgram, waitFor } from './support.js';

// The app's desktop folders, all under its HOME: no program of the machine's (the browser
// registered for https:) is set up there to open anything, so nothing a test clicks can
// start one; a test that needs a handler installs a fake one there. The system data folder
// holds only links to the MIME database and the settings schemas, without which GTK can
// neither read images nor show its dialogs.
export function desktopFolders(home) {
  const systemData = path.join(home, 'xdg-system-data');
  fs.mkdirSync(systemData, { recursive: true });
  for (const shared of ['mime', 'glib-2.0']) {
    const link = path.join(systemData, shared);
    if (!fs.existsSync(link)) fs.symlinkSync(path.join('/usr/share', shared), link);
  }
  return { XDG_DATA_DIRS: systemData, XDG_DATA_HOME: path.join(home, '.local', 'share'), XDG_CONFIG_HOME: path.join(home, '.config') };
}

// A fake browser registered for https: addresses in the app's desktop folders: a script
// that appends every address it is handed to a file, whose path is returned.
export function installFakeBrowser(home) {
  const { XDG_DATA_HOME, XDG_CONFIG_HOME } = desktopFolders(home);
  const received = path.join(home, 'fake-browser-received.txt');
  const script = path.join(home, 'fake-browser.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${received}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(XDG_DATA_HOME, 'applications'), { recursive: true });
  fs.writeFileSync(path.join(XDG_DATA_HOME, 'applications', 'mirrowvale-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`);
  fs.mkdirSync(XDG_CONFIG_HOME, { recursive: true });
  fs.writeFileSync(path.join(XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=mirrowvale-test-browser.desktop\n');
  return received;
}

// Process ids whose parent is `pid`.
export function childrenOf(pid) {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((name) => {
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
    } catch {
      return false;
    }
  }).map(Number);
}

export function isRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// The app's web process (the page's), once it has one: its child running WebKitWebProcess.
export function webProcessOf(app) {
  return childrenOf(app).find((pid) => {
    try {
      return path.basename(fs.readlinkSync(`/proc/${pid}/exe`)) === 'WebKitWebProcess';
    } catch {
      return false;
    }
  });
}

function isApp(pid, binary = PROGRAMS.app) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`) === binary;
  } catch {
    return false;
  }
}

// A new session waits for the app to start and show its page, which on a machine busy with
// other windows and large libraries can take far longer than any later call.
const CALL_LIMIT_MS = 30000;
const NEW_SESSION_LIMIT_MS = 90000;

async function webdriver(base, method, path, body, limit = CALL_LIMIT_MS) {
  // A call cut off by its limit names itself, so a failure says which step hung.
  const response = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(limit),
  }).catch((error) => {
    throw new Error(`${method} ${path}: ${error.message}`);
  });
  const answer = await response.json();
  if (response.status >= 400) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// A shell script in `home` that runs `binary` with its arguments and then writes its exit
// status (128 + the signal's number for one a signal ended) to the file returned: the
// driver, the app's parent, keeps the status from the test.
function exitRecorder(home, binary) {
  const script = path.join(home, 'record-exit.sh');
  const status = path.join(home, 'exit-status');
  fs.writeFileSync(script, `#!/bin/sh\n'${binary}' "$@"\necho $? > '${status}'\n`, { mode: 0o755 });
  return { script, status };
}

// One app run controlled through WebDriver; `end()` closes the app's window. The driver
// is stopped only after its session has ended, so no app is ever left behind. With a test
// context everything stops when the test ends; without one the caller calls `stop()`.
// `driverWrapper`, given, turns the driver's command and arguments into the command that
// runs it (the app inherits what the wrapper sets up, a read-only folder say).
// `recordExit`: the driver starts the app through a script that keeps its exit status,
// which `exitStatus()` reads (null while the app runs); the app is then stopped on its own
// too, since the driver stops only the script.
export async function startSession(t, home, binary = PROGRAMS.app, env = {}, { driverWrapper, recordExit } = {}) {
  const recorder = recordExit ? exitRecorder(home, binary) : null;
  const launched = recorder ? recorder.script : binary;
  // The app's process: the driver's child, or the recording script's.
  const appOf = (driverPid) => childrenOf(driverPid).flatMap((pid) => (recorder ? childrenOf(pid) : [pid])).find((pid) => isApp(pid, binary));
  const port = await freePort();
  const [command, args] = (driverWrapper || ((file, list) => [file, list]))('WebKitWebDriver', [`--port=${port}`]);
  const driver = startProgram(null, command, args, Object.assign(homeEnv(home), desktopFolders(home), env));
  const base = `http://127.0.0.1:${port}`;
  let created;
  try {
    await waitFor(() => fetch(base + '/status').then((r) => r.ok, () => false), 'the WebDriver');
    created = await webdriver(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: launched, args: ['--automation'] } } },
    }, NEW_SESSION_LIMIT_MS);
  } catch (error) {
    // Without a session nothing can close the app the driver may have started, so it is
    // stopped first: stopping the driver alone would leave it running.
    const started = appOf(driver.pid);
    if (started) process.kill(started, 'SIGKILL');
    await driver.stop();
    throw error;
  }
  const session = `/session/${created.sessionId}`;
  const call = (method, path, body) => webdriver(base, method, session + path, body);
  const run = (script) => call('POST', '/execute/sync', { script, args: [] });
  const app = appOf(driver.pid);
  let ended = false;
  const end = () => { ended = true; return webdriver(base, 'DELETE', session); };
  const stop = async () => {
    if (!ended) await end().catch(() => {});
    await driver.stop();
    if (recorder && isRunning(app)) process.kill(app, 'SIGKILL');
  };
  const exitStatus = () => {
    const text = recorder && fs.existsSync(recorder.status) ? fs.readFileSync(recorder.status, 'utf8').trim() : '';
    return text === '' ? null : Number(text);
  };
  if (t) t.after(stop);
  // The user's own ways in: elements found by CSS, clicked and typed into by the driver,
  // and the page's alerts answered.
  const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
  const find = async (css) => (await call('POST', '/element', { using: 'css selector', value: css }))[ELEMENT];
  // The driver scrolls an element only to the bottom edge of the view, where the
  // editor's sticky actions row lies over it; a user scrolls it well into view first. The
  // driver also refuses an element the web view has not laid out and painted yet ("element
  // not interactable"), as one the page has just put in place can be for a moment on a busy
  // machine; a user waits until it shows, and so does the click, for a few seconds at most.
  const clickFound = async (what, findElement) => {
    const deadline = Date.now() + 5000;
    for (;;) {
      const element = await findElement();
      await call('POST', '/execute/sync', { script: 'arguments[0].scrollIntoView({ block: "center" });', args: [{ [ELEMENT]: element }] });
      try {
        return await call('POST', `/element/${element}/click`, {});
      } catch (error) {
        if (!error.message.includes('element not interactable')) throw error;
        if (Date.now() > deadline) throw new Error(`clicking ${what}: ${error.message}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  };
  const click = (css) => clickFound(css, () => find(css));
  const clickXpath = (xpath) =>
    clickFound(xpath, async () => (await call('POST', '/element', { using: 'xpath', value: xpath }))[ELEMENT]);
  // A button found by its visible name, as a user finds it.
  const clickButton = (name) => clickXpath(`//button[normalize-space()=${JSON.stringify(name)}]`);
  const type = async (css, text) => call('POST', `/element/${await find(css)}/value`, { text });
  const alertText = () => call('GET', '/alert/text').catch(() => null);
  const acceptAlert = () => call('POST', '/alert/accept', {});
  // Clicks that end in an alert; the alert's text, once it is answered.
  const alertAfter = async (clicks) => {
    await clicks();
    const message = await waitFor(alertText, 'the alert');
    await acceptAlert();
    return message;
  };
  return { call, run, end, stop, app, find, click, clickXpath, clickButton, type, alertText, acceptAlert, alertAfter, driver, exitStatus };
}
