// update-server: a stand-in for the vendor's download server, speaking HTTPS on 127.0.0.1
// with a certificate of a throwaway authority that it makes with openssl when it starts.
// Only test runs trust that authority (the test host's MIRROWVALE_TEST_CA_FILE, the
// browser's ignoreHTTPSErrors). Test-only; never installed.
//
//   node update-server.js [--dir DIR]
// DIR receives ca.pem and the keys (default: a new temporary folder, removed on SIGTERM
// or SIGINT). When ready it prints one JSON line:
//   {"port": N, "origin": "https://127.0.0.1:N", "caFile": "DIR/ca.pem",
//    "httpPort": N, "silentPort": N}
// httpPort is a plain-HTTP server answering every path like the HTTPS one (the target of
// the https->http redirect); silentPort accepts TCP connections and never says a word.
//
// HTTPS paths, one manifest variant each (JSON unless said otherwise):
//   /valid               200 {"executableVersion": " 0.0.10 ", "downloadPage": null}
//   /vendor-page         200 with downloadPage https://127.0.0.1:PORT/downloads/mirrowvale
//   /extra-keys          200 with keys before, between and after the two known ones
//   /repeated-key        200 with executableVersion twice
//   /missing-version     200 {"downloadPage": null}
//   /array               200 ["0.0.9.1", null]
//   /not-found           404 with a valid manifest as its body
//   /html                200 text/html, a web page
//   /hang                200, half of a manifest, then nothing more (the socket stays open)
//   /silent              reads the request and never answers
//   /redirect/N          302 to /redirect/N-1; /redirect/0 answers like /valid
//   /to-http             302 to http://127.0.0.1:httpPort/valid
//   /latest-version.json what the control endpoint set (default: like /valid)
// Control:
//   POST /__manifest     {"status": N, "contentType": TEXT, "body": TEXT, "delayMs": N}
//                        sets the answer of /latest-version.json; 204
//   GET  /__requests     [{"path", "userAgent", "cacheControl"}, ...] every request so far

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

function parseArguments(argv) {
  const options = { dir: null };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--dir' && i + 1 < argv.length) options.dir = argv[++i];
    else {
      process.stderr.write(`update-server: unknown argument ${argv[i]}\n`);
      process.exit(2);
    }
  }
  return options;
}

// An authority and a server certificate for 127.0.0.1 and localhost, valid for a day.
function makeCertificates(dir) {
  const run = (args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  const ecKey = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run(['req', '-x509', ...ecKey, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '1',
    '-subj', '/CN=Mirrowvale throwaway test authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  run(['req', ...ecKey, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1']);
  fs.writeFileSync(path.join(dir, 'server.ext'),
    'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n');
  run(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '1', '-extfile', 'server.ext']);
  return {
    caFile: path.join(dir, 'ca.pem'),
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
  };
}

const VALID_MANIFEST = JSON.stringify({ executableVersion: ' 0.0.10 ', downloadPage: null });

function json(body, status = 200) {
  return { status, contentType: 'application/json', body };
}

function variants(ports) {
  const origin = `https://127.0.0.1:${ports.https}`;
  return {
    '/valid': json(VALID_MANIFEST),
    '/vendor-page': json(JSON.stringify({
      executableVersion: '1.0', downloadPage: `${origin}/downloads/mirrowvale`,
    })),
    '/extra-keys': json('{"channel": "stable", "executableVersion": "1.0", "notes": ["a", {"b": 1}], '
      + '"downloadPage": null, "released": 1700000000}'),
    '/repeated-key': json('{"executableVersion": "1.0", "executableVersion": "2.0"}'),
    '/missing-version': json('{"downloadPage": null}'),
    '/array': json('["0.0.9.1", null]'),
    '/not-found': json(VALID_MANIFEST, 404),
    '/html': { status: 200, contentType: 'text/html', body: '<!doctype html><html><body><h1>Downloads</h1></body></html>' },
    '/to-http': { status: 302, location: `http://127.0.0.1:${ports.http}/valid`, body: '' },
  };
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  const ownDir = !options.dir;
  const dir = options.dir || fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-update-server-'));
  const certificates = makeCertificates(dir);
  const ports = { https: 0, http: 0 };
  const requests = [];
  let controlled = { ...json(VALID_MANIFEST), delayMs: 0 };
  // Sockets that are held open on purpose end with the process, not before.
  const held = new Set();

  function send(response, answer) {
    const headers = { 'Content-Type': answer.contentType || 'text/plain' };
    if (answer.location) headers.Location = answer.location;
    response.writeHead(answer.status, headers);
    response.end(answer.body);
  }

  function handle(request, response) {
    const url = new URL(request.url, 'https://127.0.0.1');
    requests.push({
      path: url.pathname,
      userAgent: request.headers['user-agent'] || '',
      cacheControl: request.headers['cache-control'] || '',
    });
    if (request.method === 'POST' && url.pathname === '/__manifest') {
      let text = '';
      request.on('data', (chunk) => { text += chunk; });
      request.on('end', () => {
        const wanted = JSON.parse(text);
        controlled = {
          status: wanted.status || 200,
          contentType: wanted.contentType || 'application/json',
          body: String(wanted.body ?? ''),
          delayMs: Math.max(0, Math.min(Number(wanted.delayMs) || 0, 60000)),
        };
        response.writeHead(204).end();
      });
      return;
    }
    if (url.pathname === '/__requests') return send(response, json(JSON.stringify(requests)));
    if (url.pathname === '/latest-version.json') {
      setTimeout(() => send(response, controlled), controlled.delayMs);
      return;
    }
    if (url.pathname === '/silent') {
      held.add(request.socket);
      return;
    }
    if (url.pathname === '/hang') {
      held.add(request.socket);
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': String(VALID_MANIFEST.length) });
      response.write(VALID_MANIFEST.slice(0, 10));
      return;
    }
    const redirect = /^\/redirect\/(\d+)$/.exec(url.pathname);
    if (redirect) {
      const left = Number(redirect[1]);
      if (left === 0) return send(response, json(VALID_MANIFEST));
      return send(response, { status: 302, location: `/redirect/${left - 1}`, body: '' });
    }
    const answer = variants(ports)[url.pathname];
    if (answer) return send(response, answer);
    send(response, { status: 404, contentType: 'text/plain', body: 'no such variant' });
  }

  const secure = https.createServer({ key: certificates.key, cert: certificates.cert }, handle);
  const plain = http.createServer(handle);
  const silent = net.createServer((socket) => { held.add(socket); socket.on('error', () => {}); });

  function stop() {
    for (const socket of held) socket.destroy();
    if (ownDir) fs.rmSync(dir, { recursive: true, force: true });
    process.exit(0);
  }
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);

  const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  Promise.all([listen(secure), listen(plain), listen(silent)]).then(([securePort, plainPort, silentPort]) => {
    ports.https = securePort;
    ports.http = plainPort;
    process.stdout.write(JSON.stringify({
      port: securePort,
      origin: `https://127.0.0.1:${securePort}`,
      caFile: certificates.caFile,
      httpPort: plainPort,
      silentPort,
    }) + '\n');
  });
}

main();
