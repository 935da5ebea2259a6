// ComfyUI's own guard against other web pages, as its server (server.py) has it: started
// without --enable-cors-header it refuses, with 403 and an empty body, every request (HTTP
// and its socket alike) that a browser marks "Sec-Fetch-Site: cross-site", and every one
// whose Origin names another host than its Host header when that host is a loopback one;
// requests without an Origin (another program's) pass. Started with the flag, it installs
// a CORS middleware instead, which refuses nothing: the guard is gone.

// A loopback host as the server judges it without looking the name up: an address of the
// loopback range, or "localhost".
function isLoopback(hostname) {
  const name = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  return name === 'localhost' || name === '::1' || /^127\.\d+\.\d+\.\d+$/.test(name);
}

// Host or host:port, as the server compares them: with the ports only when both name one.
function domains(origin, host) {
  if (origin.port && host.port) return [`${origin.hostname}:${origin.port}`, `${host.hostname}:${host.port}`];
  return [origin.hostname, host.hostname];
}

export function refusedByOrigin(headers, corsFlagGiven) {
  if (corsFlagGiven) return false;
  if (headers['sec-fetch-site'] === 'cross-site') return true;
  if (headers.host === undefined || headers.origin === undefined) return false;
  let origin;
  let host;
  try {
    origin = new URL(headers.origin);
    host = new URL('http://' + String(headers.host).toLowerCase());
  } catch {
    return false;
  }
  if (!origin.hostname || !isLoopback(host.hostname)) return false;
  const [originDomain, hostDomain] = domains(origin, host);
  return originDomain.toLowerCase() !== hostDomain;
}
