// A stand-in for the vendor's Shared Library service, over HTTPS on 127.0.0.1 with a
// throwaway certificate authority (see certificates.js). It serves the six endpoints the
// page uses, small PNG pictures under /images/, and answers every origin (the page calls
// it cross-origin with Content-Type application/json, so browsers ask first).
//
//   node shared-library-standin.js FOLDER     prints "listening on https://127.0.0.1:PORT"
//                                             and "authority FOLDER/ca.pem"
//   or in a test: const service = await startSharedLibraryStandin({ folder });
//
// Control (never recorded):
//   POST /__control            the scenario, replacing the last one:
//                              { characters: [PublicCharacter + publishedAt, cardImageUrl],
//                                submissions: { profileId: [SubmissionStatusRow] },
//                                routes: [{ method, path, status, body | text, contentType, delayMs }] }
//                              a route matches the method and the exact path as sent
//                              (percent-encoding kept); with only delayMs it delays and
//                              the normal answer follows
//   GET  /__control/requests   {"requests": [{method, path, contentType, origin, body}],
//                               "preflights": [{path, origin, method, headers}]} in order:
//                              the calls, and apart from them the browsers' CORS
//                              preflights (the method and headers they ask for)
//   POST /__control/clear      forgets the recorded requests
import fs from 'node:fs';
import https from 'node:https';
import { fileURLToPath } from 'node:url';
import { shadedPng } from '../comfyui/png.js';
import { makeTestCertificates } from './certificates.js';

const CORS_HEADERS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type',
};

function emptyScenario() {
  return { characters: [], submissions: {}, routes: [] };
}

function send(response, status, body, contentType = 'application/json') {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  response.writeHead(status, Object.assign({ 'Content-Type': contentType, 'Content-Length': bytes.length }, CORS_HEADERS));
  response.end(bytes);
}

function readBody(request) {
  return new Promise((resolve) => {
    const parts = [];
    request.on('data', (part) => parts.push(part));
    request.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  });
}

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// Each picture's colour comes from its name, so two names never give the same bytes.
function pictureFor(name) {
  let hash = 0;
  for (const char of name) hash = (hash * 31 + char.charCodeAt(0)) >>> 0;
  return shadedPng(120, 160, [hash & 0xff, (hash >> 8) & 0xff, (hash >> 16) & 0xff]);
}

function summaryOf(record) {
  const images = Array.isArray(record.imageUrls) ? record.imageUrls : [];
  return {
    id: record.publicCharacterId,
    name: record.name,
    creatorId: record.creatorId,
    gender: record.gender,
    contentRating: record.contentRating,
    publicDescription: record.publicDescription,
    tags: record.tags,
    cardImageUrl: record.cardImageUrl !== undefined ? record.cardImageUrl : (images[0] || ''),
    addCount: record.addCount,
    publishedAt: record.publishedAt,
  };
}

function fullRecordOf(record) {
  const full = Object.assign({}, record);
  delete full.publishedAt;
  delete full.cardImageUrl;
  return full;
}

function createService() {
  let scenario = emptyScenario();
  let requests = [];
  let preflights = [];
  let nextId = 1;

  const findCharacter = (id) => scenario.characters.find((record) => String(record.publicCharacterId) === id);

  function submit(body) {
    const id = body.publicCharacterId || `public-${nextId++}`;
    const profile = String(body.creatorProfileId || '');
    const rows = (scenario.submissions[profile] = scenario.submissions[profile] || []);
    const row = rows.find((entry) => entry.character_id === id);
    if (row) Object.assign(row, { status: 'PENDING', moderation_reason: '' });
    else rows.push({ character_id: id, status: 'PENDING', moderation_reason: '' });
    return { ok: true, publicCharacterId: id, status: 'PENDING', resubmitted: Boolean(body.publicCharacterId) };
  }

  // The normal answers of the six endpoints and the pictures.
  function answer(method, segments, body) {
    const [api, area, id, action] = segments;
    if (method === 'GET' && api === 'images' && area) return { status: 200, body: pictureFor(area), contentType: 'image/png' };
    if (api !== 'api') return { status: 404, body: { ok: false, error: 'Not found.' } };
    if (method === 'POST' && area === 'submissions' && segments.length === 2) return { status: 200, body: submit(body || {}) };
    if (method === 'GET' && area === 'profiles' && action === 'submissions') {
      return { status: 200, body: { ok: true, submissions: scenario.submissions[id] || [] } };
    }
    if (area !== 'public') return { status: 404, body: { ok: false, error: 'Not found.' } };
    if (method === 'GET' && segments.length === 2) return { status: 200, body: { ok: true, characters: scenario.characters.map(summaryOf) } };
    const record = findCharacter(id);
    if (!record) return { status: 404, body: { ok: false, error: 'This character is not in the Shared Library.' } };
    if (method === 'GET' && segments.length === 3) return { status: 200, body: { ok: true, character: fullRecordOf(record) } };
    if (method === 'POST' && action === 'flags') return { status: 200, body: { ok: true } };
    if (method === 'POST' && action === 'add') {
      record.addCount = (Number(record.addCount) || 0) + 1;
      return { status: 200, body: { ok: true } };
    }
    return { status: 404, body: { ok: false, error: 'Not found.' } };
  }

  async function handle(request, response) {
    const url = new URL(request.url, 'https://127.0.0.1');
    const text = await readBody(request);
    if (url.pathname === '/__control' && request.method === 'POST') {
      scenario = Object.assign(emptyScenario(), parsed(text));
      return send(response, 200, { ok: true });
    }
    if (url.pathname === '/__control/requests') return send(response, 200, { requests, preflights });
    if (url.pathname === '/__control/clear') {
      requests = [];
      preflights = [];
      return send(response, 200, { ok: true });
    }
    const origin = request.headers.origin || '';
    if (request.method === 'OPTIONS') {
      preflights.push({
        path: url.pathname,
        origin,
        method: request.headers['access-control-request-method'] || '',
        headers: request.headers['access-control-request-headers'] || '',
      });
      return send(response, 204, '', 'text/plain');
    }
    const body = text === '' ? null : parsed(text);
    requests.push({ method: request.method, path: url.pathname, contentType: request.headers['content-type'] || '', origin, body });
    const route = scenario.routes.find((entry) => entry.method === request.method && entry.path === url.pathname);
    if (route && route.delayMs) await new Promise((resolve) => setTimeout(resolve, route.delayMs));
    if (route && (route.status !== undefined || route.body !== undefined || route.text !== undefined)) {
      const content = route.text !== undefined ? route.text : (route.body !== undefined ? route.body : '');
      return send(response, route.status || 200, content, route.contentType || (route.text !== undefined ? 'text/html' : 'application/json'));
    }
    const segments = url.pathname.split('/').filter(Boolean).map(decodeURIComponent);
    const result = answer(request.method, segments, body);
    return send(response, result.status, result.body, result.contentType);
  }

  return { handle, setScenario: (value) => { scenario = Object.assign(emptyScenario(), value); }, requests: () => requests };
}

// Starts the stand-in on a free port of 127.0.0.1 with certificates made in `folder`.
export async function startSharedLibraryStandin({ folder }) {
  const certificates = makeTestCertificates(folder);
  const service = createService();
  const server = https.createServer({
    key: fs.readFileSync(certificates.keyFile),
    cert: fs.readFileSync(certificates.certificateFile),
  }, (request, response) => {
    service.handle(request, response).catch((error) => send(response, 500, { ok: false, error: String(error) }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `https://127.0.0.1:${server.address().port}`;
  return {
    url,
    caFile: certificates.caFile,
    certificateFile: certificates.certificateFile,
    setScenario: service.setScenario,
    requests: service.requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2];
  if (!folder) {
    console.error('usage: shared-library-standin.js FOLDER');
    process.exit(2);
  }
  const service = await startSharedLibraryStandin({ folder });
  console.log(`listening on ${service.url}`);
  console.log(`authority ${service.caFile}`);
}
