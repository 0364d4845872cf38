// Zelvo Doduzez: the whiteboard server. Serves the board's pages from STATIC_DIR and keeps one shared
// board that every open page (the teacher's window, the recorded mirror, a tablet) sees live.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const port = Number.parseInt(process.env.PORT ?? '5180', 10);
const host = process.env.HOST ?? '127.0.0.1';
const staticDir = path.resolve(process.env.STATIC_DIR ?? path.join(process.cwd(), 'dist'));

const maxBody = 4 * 1024 * 1024;
const maxItems = 4000;
const maxPoints = 20000;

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

// The board: an ordered list of items (strokes and pictures), each with a unique id.
const board = { items: [], version: 0 };
const listeners = new Set();

function lanAddresses() {
  const found = [];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const entry of list ?? []) {
      if (!entry.internal && entry.family === 'IPv4') {
        found.push(entry.address);
      }
    }
  }
  return found;
}

function broadcast(event, data) {
  board.version += 1;
  const text = `event: ${event}\ndata: ${JSON.stringify({ ...data, version: board.version })}\n\n`;
  for (const response of listeners) {
    response.write(text);
  }
}

function sendJson(response, status, value) {
  const body = JSON.stringify(value);
  response.writeHead(status, { 'Content-Type': types['.json'], 'Cache-Control': 'no-store' });
  response.end(body);
}

function readJson(request) {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks = [];
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > maxBody) {
        reject(new Error('too large'));
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => {
      try {
        resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      } catch (error) {
        reject(error);
      }
    });
    request.on('error', reject);
  });
}

function finite(value, low, high) {
  return typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
}

// Accepts only the fields the pages draw, with sane ranges; anything else is refused.
function cleanItem(raw) {
  if (raw === null || typeof raw !== 'object' || typeof raw.id !== 'string' || raw.id.length > 64) {
    return null;
  }
  const colour = typeof raw.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(raw.color) ? raw.color : '#F3EFE6';
  if (raw.tipo === 'trazo') {
    if (!Array.isArray(raw.puntos) || raw.puntos.length > maxPoints || !finite(raw.ancho, 0.0005, 0.2)) {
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
    if (typeof raw.src !== 'string' || !/^data:image\/(png|jpeg|webp);base64,/.test(raw.src)) {
      return null;
    }
    if (![raw.x, raw.y, raw.w, raw.h].every((v) => finite(v, -1, 2))) {
      return null;
    }
    return { id: raw.id, tipo: 'imagen', src: raw.src, x: raw.x, y: raw.y, w: raw.w, h: raw.h };
  }
  return null;
}

async function api(request, response, route) {
  if (request.method === 'GET' && route === '/api/info') {
    sendJson(response, 200, { nombre: 'Zelvo Doduzez', puerto: port, lanAddresses: lanAddresses() });
    return;
  }
  if (request.method === 'GET' && route === '/api/pizarra') {
    sendJson(response, 200, board);
    return;
  }
  if (request.method === 'GET' && route === '/api/eventos') {
    response.writeHead(200, {
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-store',
      Connection: 'keep-alive',
    });
    response.write(`event: pizarra\ndata: ${JSON.stringify(board)}\n\n`);
    listeners.add(response);
    const ping = setInterval(() => response.write(': sigo aquí\n\n'), 20000);
    request.on('close', () => {
      clearInterval(ping);
      listeners.delete(response);
    });
    return;
  }
  if (request.method === 'POST' && route === '/api/elementos') {
    const item = cleanItem(await readJson(request));
    if (item === null) {
      sendJson(response, 400, { error: 'elemento no válido' });
      return;
    }
    const index = board.items.findIndex((existing) => existing.id === item.id);
    if (index >= 0) {
      board.items[index] = item;
    } else if (board.items.length >= maxItems) {
      sendJson(response, 409, { error: 'la pizarra está llena' });
      return;
    } else {
      board.items.push(item);
    }
    broadcast('elemento', { elemento: item });
    sendJson(response, 200, { ok: true });
    return;
  }
  if (request.method === 'POST' && route === '/api/deshacer') {
    const removed = board.items.pop();
    if (removed) {
      broadcast('quitar', { id: removed.id });
    }
    sendJson(response, 200, { ok: true });
    return;
  }
  if (request.method === 'POST' && route === '/api/borrar') {
    board.items = [];
    broadcast('borrar', {});
    sendJson(response, 200, { ok: true });
    return;
  }
  sendJson(response, 404, { error: 'no encontrado' });
}

function serveStatic(response, route) {
  let relative;
  try {
    relative = decodeURIComponent(route === '/' ? '/index.html' : route);
  } catch {
    response.writeHead(400).end();
    return;
  }
  const file = path.resolve(staticDir, '.' + path.posix.normalize(relative));
  if (file !== staticDir && !file.startsWith(staticDir + path.sep)) {
    response.writeHead(403).end();
    return;
  }
  fs.readFile(file, (error, data) => {
    if (error) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('No encontrado');
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file).toLowerCase()] ?? 'application/octet-stream',
      'Cache-Control': 'no-cache',
    });
    response.end(data);
  });
}

const server = http.createServer((request, response) => {
  const route = new URL(request.url ?? '/', 'http://pizarra').pathname;
  if (route.startsWith('/api/')) {
    api(request, response, route).catch(() => {
      if (!response.headersSent) {
        sendJson(response, 400, { error: 'petición no válida' });
      }
    });
    return;
  }
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405).end();
    return;
  }
  serveStatic(response, route);
});

server.on('error', (error) => {
  console.error(`Zelvo Doduzez no pudo escuchar en ${host}:${port}: ${error.message}`);
  process.exit(1);
});

server.listen(port, host, () => {
  console.log(`Zelvo Doduzez escucha en ${host}:${port} (páginas en ${staticDir})`);
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    for (const response of listeners) {
      response.end();
    }
    server.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 1000).unref();
  });
}
