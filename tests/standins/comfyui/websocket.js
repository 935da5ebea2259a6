// The stand-in's progress socket: the upgrade handshake, unmasked server text frames, the
// client's masked frames read just far enough to answer a close or a ping, and the
// sockets kept by client id so job messages reach only the socket of the job's client.
import crypto from 'node:crypto';
import { refusedByOrigin } from './origin-check.js';

const ACCEPT_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const OPCODE = { text: 0x1, binary: 0x2, close: 0x8, ping: 0x9, pong: 0xa };

function frame(opcode, payload) {
  let head;
  if (payload.length < 126) {
    head = Buffer.from([0x80 | opcode, payload.length]);
  } else if (payload.length < 0x10000) {
    head = Buffer.from([0x80 | opcode, 126, 0, 0]);
    head.writeUInt16BE(payload.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  return Buffer.concat([head, payload]);
}

// Takes every complete frame off the front of `buffer`; returns them and the rest.
function takeFrames(buffer) {
  const frames = [];
  for (;;) {
    if (buffer.length < 2) break;
    const masked = (buffer[1] & 0x80) !== 0;
    let length = buffer[1] & 0x7f;
    let offset = 2;
    if (length === 126) {
      if (buffer.length < 4) break;
      length = buffer.readUInt16BE(2);
      offset = 4;
    } else if (length === 127) {
      if (buffer.length < 10) break;
      length = Number(buffer.readBigUInt64BE(2));
      offset = 10;
    }
    const maskOffset = offset;
    if (masked) offset += 4;
    if (buffer.length < offset + length) break;
    const payload = Buffer.from(buffer.subarray(offset, offset + length));
    if (masked) for (let i = 0; i < payload.length; i += 1) payload[i] ^= buffer[maskOffset + (i % 4)];
    frames.push({ opcode: buffer[0] & 0x0f, payload });
    buffer = buffer.subarray(offset + length);
  }
  return { frames, rest: buffer };
}

export function createSocketHub(log) {
  const byClient = new Map();

  function refuse(socket, status) {
    socket.end(`HTTP/1.1 ${status}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
  }

  function send(socket, opcode, payload) {
    if (!socket.destroyed && socket.writable) socket.write(frame(opcode, payload));
  }

  // Reads the client's frames as they arrive; `unread` holds an incomplete frame.
  function reader(clientId, socket) {
    let unread = Buffer.alloc(0);
    return (chunk) => {
      const { frames, rest } = takeFrames(Buffer.concat([unread, chunk]));
      unread = rest;
      for (const { opcode, payload } of frames) {
        if (opcode === OPCODE.close) {
          send(socket, OPCODE.close, payload.subarray(0, 2));
          socket.end();
          log({ event: 'socket_closed', clientId });
        } else if (opcode === OPCODE.ping) {
          send(socket, OPCODE.pong, payload);
        }
      }
    };
  }

  // Answers an upgrade request for /ws. `statusFor(clientId)` gives the status frame the
  // new socket receives first, addressed to it by its id.
  function accept(request, socket, head, { corsOrigin, statusFor, socketMode }) {
    // A client that drops its connection must not end the server.
    socket.on('error', () => {});
    const url = new URL(request.url, 'http://standin');
    const key = request.headers['sec-websocket-key'];
    if (url.pathname !== '/ws') return refuse(socket, '404 Not Found');
    if (refusedByOrigin(request.headers, corsOrigin !== null)) {
      log({ event: 'socket_refused', origin: request.headers.origin, host: request.headers.host });
      return refuse(socket, '403 Forbidden');
    }
    if (socketMode === 'refuse') {
      log({ event: 'socket_refused', origin: request.headers.origin ?? null, host: request.headers.host });
      return refuse(socket, '403 Forbidden');
    }
    if (socketMode === 'silent') return log({ event: 'socket_unanswered' });
    if (!key || String(request.headers.upgrade).toLowerCase() !== 'websocket') return refuse(socket, '400 Bad Request');
    const clientId = url.searchParams.get('clientId') || crypto.randomUUID().replaceAll('-', '');
    const digest = crypto.createHash('sha1').update(key + ACCEPT_GUID).digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
      + `Sec-WebSocket-Accept: ${digest}\r\n\r\n`);
    socket.setNoDelay(true);
    // A second socket with the same client id takes the place of the first, which then
    // hears nothing more of that client's jobs.
    byClient.set(clientId, socket);
    const forget = () => { if (byClient.get(clientId) === socket) byClient.delete(clientId); };
    socket.on('close', forget);
    socket.on('error', forget);
    const onData = reader(clientId, socket);
    socket.on('data', onData);
    log({ event: 'socket_opened', clientId, origin: request.headers.origin ?? null });
    send(socket, OPCODE.text, Buffer.from(JSON.stringify(statusFor(clientId))));
    if (socketMode === 'hang_up') {
      log({ event: 'socket_hung_up', clientId });
      return socket.end();
    }
    if (head.length) onData(head);
  }

  return {
    accept,
    // Job messages go to the job's client only; nothing is sent when it has no socket.
    sendTo(clientId, message) {
      const socket = byClient.get(clientId);
      if (socket) send(socket, OPCODE.text, Buffer.from(JSON.stringify(message)));
    },
    sendBinaryTo(clientId, bytes) {
      const socket = byClient.get(clientId);
      if (socket) send(socket, OPCODE.binary, bytes);
    },
    broadcast(message) {
      const payload = Buffer.from(JSON.stringify(message));
      for (const socket of byClient.values()) send(socket, OPCODE.text, payload);
    },
    closeAll() {
      for (const socket of byClient.values()) socket.destroy();
    },
  };
}
