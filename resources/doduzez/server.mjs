// Zelvo Doduzez: the whiteboard server. Serves the board's pages from STATIC_DIR and keeps one shared
// board that every open page (the teacher's window, the recorded mirror, a tablet) sees live.
//
// Only those who hold the access key (ACCESS_KEY in the environment) read or change the board, and only
// through the board's own addresses (its loopback and LAN addresses at its port). The server ends when
// its standard input, a pipe from the program that started it, reaches its end.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { createRequire } from 'node:module';

const requestedPort = Number.parseInt(process.env.PORT ?? '5180', 10);
const host = process.env.HOST ?? '127.0.0.1';
const staticDir = path.resolve(process.env.STATIC_DIR ?? path.join(process.cwd(), 'dist'));
const accessKey = process.env.ACCESS_KEY ?? '';

const limits = {
  body: 4 * 1024 * 1024, // one request
  bodies: 16 * 1024 * 1024, // all requests being read at once
  items: 4000,
  pointsPerStroke: 20000,
  points: 400000, // all strokes together
  pictureBytes: 24 * 1024 * 1024, // all pictures together
  listeners: 64,
  // Connections: per remote address and in all, beyond those that showed the key; and how long one
  // without the key may stay open with no request (ms).
  connectionsPerAddress: 32,
  connections: 128,
  keylessIdle: 5000,
  // What a page that reads slowly may leave waiting beyond the board it was sent first.
  backlog: 16 * 1024 * 1024,
};

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.json': 'application/json; charset=utf-8',
};

const full = 'La pizarra está llena: borra algo para seguir escribiendo.';
const picturesFull = 'No caben más imágenes en la pizarra: quita alguna para poner otra.';
const busy = 'La pizarra está ocupada: vuelve a intentarlo en un momento.';

// The board: an ordered list of items (strokes and pictures), each with a unique id. Positions are
// fractions of a board of fixed shape (16:9), whatever the page that drew them.
const board = { items: [], version: 0 };
const totals = { points: 0, pictureBytes: 0 };
let boardText = null; // the board as sent, kept until it changes
const listeners = new Map(); // response → bytes it may still have waiting

class RequestError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// The pages, read once: only these names are ever served.
function readPages(folder) {
  const pages = new Map();
  let names = [];
  try {
    names = fs.readdirSync(folder);
  } catch (error) {
    console.error(`Zelvo Doduzez no pudo leer sus páginas en ${folder}: ${error.message}`);
  }
  for (const name of names) {
    const file = path.join(folder, name);
    try {
      if (fs.statSync(file).isFile()) {
        pages.set(`/${name}`, { data: fs.readFileSync(file), type: types[path.extname(name).toLowerCase()] ?? 'application/octet-stream' });
      }
    } catch {
      // an entry that went away or cannot be read is not served
    }
  }
  return pages;
}

const pages = readPages(staticDir);

// The QR code library of the system ("node-qrcode-generator"), when it is there: a tablet then joins
// by pointing its camera at the board page.
function loadQrCode() {
  const require = createRequire(import.meta.url);
  for (const name of ['qrcode-generator', '/usr/share/nodejs/qrcode-generator']) {
    try {
      return require(name);
    } catch {
      // not there: try the next place
    }
  }
  return null;
}
const qrcode = loadQrCode();

// Where a tablet joins the board: its first LAN address, with the key.
function joinAddress() {
  const address = lanAddresses()[0];
  return address === undefined ? null : `http://${address}:${port}/?desde=app#clave=${accessKey}`;
}

let lanCache = { at: 0, list: [] };
function lanAddresses() {
  const now = Date.now();
  if (now - lanCache.at < 5000) {
    return lanCache.list;
  }
  const found = [];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const entry of list ?? []) {
      if (!entry.internal && entry.family === 'IPv4') {
        found.push(entry.address);
      }
    }
  }
  lanCache = { at: now, list: found };
  return found;
}

let port = requestedPort;

// The board's own names: the loopback names and the LAN addresses, each at the board's port.
function ownHosts() {
  return ['127.0.0.1', 'localhost', '[::1]', ...lanAddresses()].map((name) => `${name}:${port}`);
}

function isOwnHost(value) {
  return typeof value === 'string' && ownHosts().includes(value.toLowerCase());
}

function isOwnOrigin(value) {
  return typeof value === 'string' && value.toLowerCase().startsWith('http://') && isOwnHost(value.slice(7));
}

function digest(text) {
  return crypto.createHash('sha256').update(text, 'utf8').digest();
}
const keyDigest = digest(accessKey);

function hasKey(request, url) {
  const given = request.headers['x-clave'] ?? url.searchParams.get('clave');
  return typeof given === 'string' && crypto.timingSafeEqual(digest(given), keyDigest);
}

function sendJson(response, status, value, headers = {}) {
  const body = JSON.stringify(value);
  response.writeHead(status, { 'Content-Type': types['.json'], 'Cache-Control': 'no-store', ...headers });
  response.end(body);
}

function currentBoard() {
  if (boardText === null) {
    boardText = Buffer.from(JSON.stringify(board), 'utf8');
  }
  return boardText;
}

function write(response, chunk) {
  const waiting = listeners.get(response);
  if (waiting === undefined) {
    return;
  }
  // A page that does not keep up is let go; it comes back by itself and gets the whole board.
  if (response.writableLength > waiting + limits.backlog) {
    listeners.delete(response);
    response.destroy();
    return;
  }
  response.write(chunk);
}

function broadcast(event, data) {
  board.version += 1;
  boardText = null;
  const chunk = Buffer.from(`event: ${event}\ndata: ${JSON.stringify({ ...data, version: board.version })}\n\n`, 'utf8');
  for (const response of listeners.keys()) {
    write(response, chunk);
  }
}

// Bytes of the request bodies being read now, so that many large requests at once cannot exhaust memory.
let bodiesInFlight = 0;

function readJson(request) {
  return new Promise((resolve, reject) => {
    const declared = Number(request.headers['content-length']);
    if (Number.isFinite(declared) && declared > limits.body) {
      reject(new RequestError(413, 'La petición es demasiado grande.'));
      return;
    }
    // A body of known length holds its room from the start; one of unknown length as it arrives.
    let held = 0;
    const hold = (bytes) => {
      if (bodiesInFlight + bytes > limits.bodies) {
        return false;
      }
      bodiesInFlight += bytes;
      held += bytes;
      return true;
    };
    const release = () => {
      bodiesInFlight -= held;
      held = 0;
    };
    const refuse = (error) => {
      release();
      request.removeAllListeners('data');
      request.pause();
      reject(error);
    };
    const known = Number.isFinite(declared);
    if (known && !hold(declared)) {
      reject(new RequestError(503, busy));
      return;
    }
    let size = 0;
    const chunks = [];
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > limits.body) {
        refuse(new RequestError(413, 'La petición es demasiado grande.'));
        return;
      }
      if (!known && !hold(chunk.length)) {
        refuse(new RequestError(503, busy));
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => {
      try {
        resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      } catch {
        reject(new RequestError(400, 'La petición no es JSON válido.'));
      } finally {
        release();
      }
    });
    request.on('error', () => reject(new RequestError(400, 'La petición se cortó.')));
    request.on('close', release);
  });
}

function finite(value, low, high) {
  return typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
}

// Accepts only the fields the pages draw, with sane ranges; anything else is refused.
function cleanItem(raw) {
  if (raw === null || typeof raw !== 'object' || typeof raw.id !== 'string' || raw.id.length === 0 || raw.id.length > 64) {
    return null;
  }
  const colour = typeof raw.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(raw.color) ? raw.color : '#F3EFE6';
  if (raw.tipo === 'trazo') {
    if (!Array.isArray(raw.puntos) || raw.puntos.length > limits.pointsPerStroke || !finite(raw.ancho, 0.0005, 0.2)) {
      return null;
    }
    const points = [];
    for (const point of raw.puntos) {
      if (!Array.isArray(point) || !finite(point[0], -1, 2) || !finite(point[1], -1, 2)) {
        return null;
      }
      points.push([point[0], point[1]]);
    }
    return { id: raw.id, tipo: 'trazo', color: colour, ancho: raw.ancho, goma: raw.goma === true, puntos: points };
  }
  if (raw.tipo === 'imagen') {
    if (typeof raw.src !== 'string' || !/^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=]*$/.test(raw.src)) {
      return null;
    }
    if (![raw.x, raw.y, raw.w, raw.h].every((v) => finite(v, -1, 2))) {
      return null;
    }
    return { id: raw.id, tipo: 'imagen', src: raw.src, x: raw.x, y: raw.y, w: raw.w, h: raw.h };
  }
  return null;
}

function weight(item) {
  return item === undefined
    ? { points: 0, pictureBytes: 0 }
    : { points: item.tipo === 'trazo' ? item.puntos.length : 0, pictureBytes: item.tipo === 'imagen' ? item.src.length : 0 };
}

function count(item, sign) {
  const w = weight(item);
  totals.points += sign * w.points;
  totals.pictureBytes += sign * w.pictureBytes;
}

// Puts an item on the board, or in place of the one with its id; a RequestError when it does not fit.
function place(item) {
  const index = board.items.findIndex((existing) => existing.id === item.id);
  const before = weight(board.items[index]);
  const after = weight(item);
  if (index < 0 && board.items.length >= limits.items) {
    throw new RequestError(409, full);
  }
  if (totals.points - before.points + after.points > limits.points) {
    throw new RequestError(409, full);
  }
  if (totals.pictureBytes - before.pictureBytes + after.pictureBytes > limits.pictureBytes) {
    throw new RequestError(409, picturesFull);
  }
  if (index >= 0) {
    count(board.items[index], -1);
    board.items[index] = item;
  } else {
    board.items.push(item);
  }
  count(item, 1);
}

function openEvents(request, response) {
  if (listeners.size >= limits.listeners) {
    throw new RequestError(503, 'Hay demasiadas pantallas abiertas en esta pizarra.');
  }
  response.writeHead(200, {
    'Content-Type': 'text/event-stream; charset=utf-8',
    'Cache-Control': 'no-store',
    Connection: 'keep-alive',
  });
  const state = currentBoard();
  listeners.set(response, state.length + 64);
  response.write('event: pizarra\ndata: ');
  response.write(state);
  response.write('\n\n');
  const ping = setInterval(() => write(response, ': sigo aquí\n\n'), 20000);
  const close = () => {
    clearInterval(ping);
    listeners.delete(response);
  };
  request.on('close', close);
  response.on('error', close);
}

async function api(request, response, url) {
  const route = url.pathname;
  const keyed = hasKey(request, url);
  if (keyed) {
    markKeyed(request);
  }
  if (request.method === 'GET' && route === '/api/info') {
    if (!keyed) {
      sendJson(response, 401, { nombre: 'Zelvo Doduzez', usuario: process.getuid?.() ?? null, error: 'Falta la clave de acceso.' });
      return;
    }
    sendJson(response, 200, {
      nombre: 'Zelvo Doduzez', usuario: process.getuid?.() ?? null, puerto: port, lanAddresses: lanAddresses(),
      qr: qrcode !== null && joinAddress() !== null,
    });
    return;
  }
  if (!keyed) {
    throw new RequestError(401, 'Falta la clave de acceso.');
  }
  if (request.method === 'GET' && route === '/api/pizarra') {
    response.writeHead(200, { 'Content-Type': types['.json'], 'Cache-Control': 'no-store' });
    response.end(currentBoard());
    return;
  }
  if (request.method === 'GET' && route === '/api/eventos') {
    openEvents(request, response);
    return;
  }
  if (request.method === 'GET' && route === '/api/qr') {
    const address = joinAddress();
    if (qrcode === null || address === null) {
      throw new RequestError(404, 'No hay código QR.');
    }
    const code = qrcode(0, 'M');
    code.addData(address);
    code.make();
    response.writeHead(200, { 'Content-Type': types['.svg'], 'Cache-Control': 'no-store' });
    response.end(code.createSvgTag({ cellSize: 4, margin: 4 }));
    return;
  }
  if (request.method !== 'POST') {
    throw new RequestError(404, 'No encontrado.');
  }
  if (!/^application\/json(;|$)/i.test(request.headers['content-type'] ?? '')) {
    throw new RequestError(415, 'La petición debe ser JSON.');
  }
  if (route === '/api/elementos') {
    const item = cleanItem(await readJson(request));
    if (item === null) {
      throw new RequestError(400, 'Elemento no válido.');
    }
    place(item);
    broadcast('elemento', { elemento: item });
    sendJson(response, 200, { ok: true });
    return;
  }
  if (route === '/api/deshacer') {
    const removed = board.items.pop();
    if (removed) {
      count(removed, -1);
      broadcast('quitar', { id: removed.id });
    }
    sendJson(response, 200, { ok: true });
    return;
  }
  if (route === '/api/borrar') {
    board.items = [];
    totals.points = 0;
    totals.pictureBytes = 0;
    broadcast('borrar', {});
    sendJson(response, 200, { ok: true });
    return;
  }
  throw new RequestError(404, 'No encontrado.');
}

function serveStatic(request, response, url) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    throw new RequestError(405, 'Método no permitido.');
  }
  let name;
  try {
    name = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
  } catch {
    throw new RequestError(400, 'Dirección no válida.');
  }
  if (name.includes('\0')) {
    throw new RequestError(400, 'Dirección no válida.');
  }
  const page = pages.get(name);
  if (page === undefined) {
    throw new RequestError(404, 'No encontrado.');
  }
  response.writeHead(200, { 'Content-Type': page.type, 'Cache-Control': 'no-cache', 'Content-Length': page.data.length });
  response.end(request.method === 'HEAD' ? undefined : page.data);
}

async function handle(request, response) {
  // Another name or another site's page never reaches the board (a rebound name, a cross-site form).
  if (!isOwnHost(request.headers.host)) {
    throw new RequestError(403, 'Esta dirección no es la de la pizarra.');
  }
  if (request.headers.origin !== undefined && !isOwnOrigin(request.headers.origin)) {
    throw new RequestError(403, 'Otra página no puede usar la pizarra.');
  }
  const url = new URL(request.url ?? '/', 'http://pizarra');
  if (url.pathname.startsWith('/api/')) {
    await api(request, response, url);
  } else {
    serveStatic(request, response, url);
  }
}

function answerFailure(request, response, error) {
  if (!(error instanceof RequestError)) {
    // The address without its query, which may hold the key.
    const route = String(request.url).split('?')[0].slice(0, 200);
    console.error(`Zelvo Doduzez: fallo al atender ${request.method} ${route}: ${error?.stack ?? error}`);
  }
  if (response.headersSent || response.destroyed) {
    response.destroy();
    return;
  }
  const status = error instanceof RequestError ? error.status : 500;
  const message = error instanceof RequestError ? error.message : 'Error interno de la pizarra.';
  // A body left unread is not waited for.
  const headers = request.complete ? {} : { Connection: 'close' };
  sendJson(response, status, { error: message }, headers);
  if (!request.complete) {
    response.on('finish', () => request.destroy());
  }
}

// Open connections, by socket. A connection counts as keyed once one of its requests has shown the key;
// only keyed ones are ever left open while they wait.
const connections = new Map(); // socket → { address, since, requests, keyed }

// Closes the oldest connections of the list that hold no key and no request, until at most `keep` remain.
function dropOldestIdle(list, keep) {
  let excess = list.length - keep;
  if (excess <= 0) {
    return;
  }
  const idle = list.filter(([, state]) => !state.keyed && state.requests === 0).sort((a, b) => a[1].since - b[1].since);
  for (const [socket] of idle) {
    if (excess === 0) {
      break;
    }
    connections.delete(socket);
    socket.destroy();
    excess -= 1;
  }
}

// A new connection is always taken in; room is made by closing the oldest idle keyless ones, first of its
// own address, then of all. A peer can therefore never crowd out the teacher's own pages.
function admit(socket) {
  const state = { address: socket.remoteAddress ?? '', since: Date.now(), requests: 0, keyed: false };
  connections.set(socket, state);
  socket.on('close', () => connections.delete(socket));
  const all = [...connections.entries()];
  dropOldestIdle(all.filter(([, other]) => other.address === state.address), limits.connectionsPerAddress);
  dropOldestIdle([...connections.entries()], limits.connections);
}

// A connection without the key that has no request under way is closed once it has waited too long.
function sweepIdle() {
  const now = Date.now();
  for (const [socket, state] of connections) {
    if (!state.keyed && state.requests === 0 && now - state.since >= limits.keylessIdle) {
      connections.delete(socket);
      socket.destroy();
    }
  }
}
setInterval(sweepIdle, 1000).unref();

function track(request, response) {
  const state = connections.get(request.socket);
  if (state === undefined) {
    return;
  }
  state.requests += 1;
  response.on('close', () => {
    state.requests -= 1;
    state.since = Date.now();
  });
}

function markKeyed(request) {
  const state = connections.get(request.socket);
  if (state !== undefined) {
    state.keyed = true;
  }
}

// Header and request timeouts are checked every second, not only every 30 s.
const server = http.createServer({ connectionsCheckingInterval: 1000 }, (request, response) => {
  track(request, response);
  response.on('error', () => response.destroy());
  handle(request, response).catch((error) => {
    try {
      answerFailure(request, response, error);
    } catch {
      response.destroy();
    }
  });
});
server.requestTimeout = 60000;
server.headersTimeout = 10000;
server.keepAliveTimeout = 5000;
server.on('connection', admit);

if (accessKey.length < 16) {
  console.error('Zelvo Doduzez necesita una clave de acceso (ACCESS_KEY) de 16 caracteres o más.');
  process.exit(2);
}

server.on('error', (error) => {
  console.error(`Zelvo Doduzez no pudo escuchar en ${host}:${requestedPort}: ${error.message}`);
  process.exit(error.code === 'EADDRINUSE' ? 3 : 1);
});

server.listen(requestedPort, host, () => {
  port = server.address().port;
  console.log(`Zelvo Doduzez escucha en ${host}:${port} (páginas en ${staticDir})`);
});

function shutDown() {
  for (const response of listeners.keys()) {
    response.end();
  }
  server.close(() => process.exit(0));
  server.closeAllConnections?.();
  setTimeout(() => process.exit(0), 1000).unref();
}

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, shutDown);
}

// The program that started the server holds the other end of standard input: when it ends, for
// whatever reason, the server ends too.
try {
  const input = fs.fstatSync(0);
  if (input.isFIFO() || input.isSocket()) {
    process.stdin.on('end', shutDown);
    process.stdin.on('error', shutDown);
    process.stdin.on('data', () => undefined);
  }
} catch {
  // no standard input at all: nothing to watch
}
