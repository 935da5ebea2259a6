// The stand-in for the vendor's download server (tests/standins/update-server/), started
// for one test with its throwaway authority under the test's HOME, and its control calls.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startProgram } from './support.js';

const UPDATE_SERVER = fileURLToPath(new URL('../standins/update-server/update-server.js', import.meta.url));

export async function startUpdateServer(t, home) {
  const folder = path.join(home, 'update-authority');
  fs.mkdirSync(folder);
  const server = startProgram(t, process.execPath, [UPDATE_SERVER, '--dir', folder], process.env);
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the update stand-in printed nothing')), 20000);
    readline.createInterface({ input: server.stdout }).once('line', (line) => { clearTimeout(timer); resolve(line); });
  });
  const ready = JSON.parse(first);
  // The stand-in's certificate comes from its own throwaway authority, which only these
  // control calls and the app under test are told to trust.
  const authority = fs.readFileSync(ready.caFile);
  const control = (method, route, body) => new Promise((resolve, reject) => {
    const call = https.request(ready.origin + route, { method, ca: authority, timeout: 10000 }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, body: text ? JSON.parse(text) : null }));
    });
    call.on('timeout', () => call.destroy(new Error('the update stand-in did not answer ' + route)));
    call.on('error', reject);
    call.end(body === undefined ? undefined : JSON.stringify(body));
  });
  const setManifest = (answer) => control('POST', '/__manifest', answer);
  return { ...ready, control, setManifest };
}
