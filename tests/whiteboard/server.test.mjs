// The board server as a process of its own: what reaches it from the network, and what it keeps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const folder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../resources/doduzez');
const script = path.join(folder, 'server.mjs');
const key = 'k3y-de-prueba-0123456789';

// A server on a free loopback port; ends with the test.
async function startServer(t, { env = {}, stdin = 'pipe' } = {}) {
  const child = spawn(process.execPath, [script], {
    env: { ...process.env, PORT: '0', HOST: '127.0.0.1', STATIC_DIR: path.join(folder, 'dist'), ACCESS_KEY: key, ...env },
    stdio: [stdin, 'pipe', 'pipe'],
  });
  let output = '';
  child.stderr.on('data', (chunk) => { output += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  t.after(() => child.kill('SIGKILL'));
  const port = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /escucha en [^\s]+:(\d+)/.exec(output);
      if (found) {
        resolve(Number(found[1]));
      }
    });
    exited.then((code) => reject(new Error(`server ended (${code}): ${output}`)));
  });
  return { port, child, exited, output: () => output };
}

// One request with headers of our choosing (Host included); the status and the body. Each request has a
// connection of its own: one kept from an earlier request may be closed by the server's keep-alive
// timeout while a loaded machine keeps this side from sending, and the request would fail with EPIPE.
function request(port, { method = 'GET', path: target = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const outgoing = http.request({ host: '127.0.0.1', port, method, path: target, agent: false, headers: { Host: `127.0.0.1:${port}`, ...headers } }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, text: Buffer.concat(chunks).toString('utf8') }));
      response.on('error', reject);
    });
    outgoing.on('error', reject);
    outgoing.end(body);
  });
}

const json = { 'Content-Type': 'application/json', 'X-Clave': key };
const post = (port, route, value, headers = json) =>
  request(port, { method: 'POST', path: route, headers, body: typeof value === 'string' ? value : JSON.stringify(value) });
const stroke = (id, count) => ({
  id, tipo: 'trazo', color: '#45D493', ancho: 0.004, puntos: Array.from({ length: count }, (_, i) => [(i % 100) / 100, 0.5]),
});
const picture = (id, bytes) => ({
  id, tipo: 'imagen', src: `data:image/jpeg;base64,${'A'.repeat(bytes)}`, x: 0.25, y: 0.25, w: 0.5, h: 0.5,
});

test('bad paths are answered and the server lives on', { timeout: 60000 }, async (t) => {
  const { port, child } = await startServer(t);
  const cases = [
    ['/', 200], ['/pizarra.js', 200], ['/?desde=app', 200],
    ['/%00', 400], ['/index.html%00.png', 400], ['/%00.js', 400], ['/%E0%A4%A', 400],
    ['/%2e%2e/server.mjs', 404], ['/..%2fserver.mjs', 404], ['/../server.mjs', 404], ['/server.mjs', 404],
    ['/dist/index.html', 404], ['//etc/passwd', 404], ['/index.html/', 404],
  ];
  for (const [target, status] of cases) {
    assert.equal((await request(port, { path: target })).status, status, target);
  }
  for (const target of ['/api/nada', '/api/%00', '/api/elementos']) {
    assert.equal((await request(port, { path: target, headers: { 'X-Clave': key } })).status, 404, target);
  }
  assert.equal((await request(port, { method: 'DELETE', path: '/' })).status, 405);
  assert.equal((await post(port, '/api/elementos', 'no es json')).status, 400);
  assert.equal((await post(port, '/api/elementos', 'null')).status, 400);
  assert.equal((await post(port, '/api/elementos', { id: 'b', tipo: 'trazo', ancho: 5, puntos: [] })).status, 400);
  assert.equal((await post(port, '/api/elementos', { ...picture('c', 8), src: 'javascript:1' })).status, 400);

  // A request cut in the middle of its body.
  await new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.end(`POST /api/elementos HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Clave: ${key}\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{"id":`);
    });
    socket.on('close', resolve);
    socket.on('error', resolve);
    socket.resume();
  });
  assert.equal(child.exitCode, null);
  assert.equal((await request(port, { path: '/' })).status, 200);
});

test('the board is read and changed only with the access key', { timeout: 60000 }, async (t) => {
  const { port } = await startServer(t);
  const wrong = { 'Content-Type': 'application/json', 'X-Clave': 'otra-clave-cualquiera-1234' };
  for (const headers of [{}, { 'X-Clave': 'otra-clave-cualquiera-1234' }, { 'X-Clave': '' }]) {
    assert.equal((await request(port, { path: '/api/pizarra', headers })).status, 401);
    assert.equal((await request(port, { path: '/api/eventos', headers })).status, 401);
  }
  assert.equal((await post(port, '/api/elementos', stroke('a', 2), wrong)).status, 401);
  assert.equal((await post(port, '/api/borrar', {}, { 'Content-Type': 'application/json' })).status, 401);
  assert.equal((await request(port, { path: '/api/pizarra?clave=otra' })).status, 401);

  // Whose board it is, for anyone; the rest only with the key.
  const anonymous = await request(port, { path: '/api/info' });
  assert.equal(anonymous.status, 401);
  assert.equal(JSON.parse(anonymous.text).usuario, process.getuid());
  assert.equal(JSON.parse(anonymous.text).lanAddresses, undefined);
  const info = await request(port, { path: `/api/info?clave=${key}` });
  assert.equal(info.status, 200);
  assert.equal(JSON.parse(info.text).usuario, process.getuid());
  assert.ok(Array.isArray(JSON.parse(info.text).lanAddresses));
  // The QR code of the tablet's address, when the system has the library and the machine a LAN address.
  assert.equal((await request(port, { path: '/api/qr' })).status, 401);
  const qr = await request(port, { path: '/api/qr', headers: json });
  if (JSON.parse(info.text).qr) {
    assert.equal(qr.status, 200);
    assert.match(qr.text, /^<svg/);
  } else {
    assert.equal(qr.status, 404);
  }

  assert.equal((await post(port, '/api/elementos', stroke('a', 2))).status, 200);
  const state = await request(port, { path: `/api/pizarra?clave=${encodeURIComponent(key)}` });
  assert.equal(JSON.parse(state.text).items.length, 1);
  assert.equal((await post(port, '/api/deshacer', {})).status, 200);
  assert.equal(JSON.parse((await request(port, { path: '/api/pizarra', headers: json })).text).items.length, 0);
});

test('only the board own names and pages reach it', { timeout: 60000 }, async (t) => {
  const { port } = await startServer(t);
  const lan = Object.values(os.networkInterfaces()).flat().find((entry) => entry && !entry.internal && entry.family === 'IPv4');
  const hosts = [
    [`127.0.0.1:${port}`, 200], [`localhost:${port}`, 200], [`LOCALHOST:${port}`, 200], [`[::1]:${port}`, 200],
    ['pizarra.example:80', 403], [`evil.example:${port}`, 403], [`127.0.0.1:${port + 1}`, 403], ['127.0.0.1', 403],
  ];
  if (lan) {
    hosts.push([`${lan.address}:${port}`, 200]);
  }
  for (const [hostHeader, status] of hosts) {
    assert.equal((await request(port, { path: '/api/pizarra', headers: { ...json, Host: hostHeader } })).status, status, hostHeader);
  }
  const origins = [
    [`http://127.0.0.1:${port}`, 200], [`http://localhost:${port}`, 200],
    ['http://evil.example', 403], [`https://127.0.0.1:${port}`, 403], ['null', 403], [`http://127.0.0.1:${port}.evil.example`, 403],
  ];
  for (const [origin, status] of origins) {
    assert.equal((await post(port, '/api/elementos', stroke('o', 2), { ...json, Origin: origin })).status, status, origin);
  }
  // A form of another site cannot send JSON without asking first.
  assert.equal((await post(port, '/api/borrar', '{}', { 'Content-Type': 'text/plain', 'X-Clave': key })).status, 415);
});

test('the board is capped and says so when full', { timeout: 120000 }, async (t) => {
  const { port, child } = await startServer(t);
  const tooLarge = await new Promise((resolve) => {
    let answer = '';
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write(`POST /api/elementos HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Clave: ${key}\r\nContent-Type: application/json\r\nContent-Length: 5000000\r\n\r\n{"id":`);
    });
    socket.on('data', (chunk) => { answer += chunk; });
    socket.on('close', () => resolve(answer));
    socket.on('error', () => undefined);
  });
  assert.match(tooLarge, /^HTTP\/1.1 413/);

  // Pictures of 3.9 MB: a few fit, the next ones are refused with a clear answer, memory stays bounded.
  const bytes = Math.round(3.9 * 1024 * 1024);
  let accepted = 0;
  let refusal = null;
  for (let i = 0; i < 9; i += 1) {
    const answer = await post(port, '/api/elementos', picture(`p${i}`, bytes));
    if (answer.status === 200) {
      accepted += 1;
    } else {
      assert.equal(answer.status, 409);
      refusal = JSON.parse(answer.text).error;
    }
  }
  assert.equal(accepted, 6);
  assert.match(refusal, /No caben más imágenes/);
  const state = await request(port, { path: '/api/pizarra', headers: json });
  assert.equal(JSON.parse(state.text).items.length, 6);
  assert.equal((await post(port, '/api/elementos', stroke('cabe', 100))).status, 200);

  // A stroke sent again as it grows counts once.
  for (let i = 0; i < 25; i += 1) {
    assert.equal((await post(port, '/api/elementos', stroke('creciente', 20000))).status, 200);
  }
  let strokes = 0;
  let full = null;
  for (let i = 0; i < 40 && full === null; i += 1) {
    const answer = await post(port, '/api/elementos', stroke(`s${i}`, 20000));
    if (answer.status === 200) {
      strokes += 1;
    } else {
      full = answer;
    }
  }
  assert.equal(full?.status, 409);
  assert.match(JSON.parse(full.text).error, /La pizarra está llena/);
  assert.equal(strokes, 18); // 400000 points in all: 100 + 20000 already, 18 more of 20000

  // Undo and clear give the room back.
  assert.equal((await post(port, '/api/deshacer', {})).status, 200);
  assert.equal((await post(port, '/api/elementos', stroke('otra', 20000))).status, 200);
  assert.equal((await post(port, '/api/borrar', {})).status, 200);
  assert.equal((await post(port, '/api/elementos', picture('despues', bytes))).status, 200);
  assert.equal(child.exitCode, null);
});

test('pages that stop reading are let go, so memory stays bounded', { timeout: 120000 }, async (t) => {
  const { port } = await startServer(t);
  // Two event streams that do not read for now.
  const streams = await Promise.all([0, 1].map(() => new Promise((resolve) => {
    const stream = { received: 0, closed: null };
    stream.socket = net.connect(port, '127.0.0.1', () => {
      stream.socket.write(`GET /api/eventos?clave=${key} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
      stream.socket.pause();
      resolve(stream);
    });
    stream.socket.on('data', (chunk) => { stream.received += chunk.length; });
    stream.closed = new Promise((done) => stream.socket.on('close', done));
    stream.socket.on('error', () => undefined);
  })));
  t.after(() => streams.forEach((stream) => stream.socket.destroy()));
  const bytes = Math.round(3.9 * 1024 * 1024);
  const rounds = 12;
  for (let i = 0; i < rounds; i += 1) {
    assert.equal((await post(port, '/api/elementos', picture(`p${i}`, bytes))).status, 200);
    assert.equal((await post(port, '/api/deshacer', {})).status, 200);
  }
  // Kept for them, the pictures would wait in the server's memory; instead the streams were ended.
  for (const stream of streams) {
    stream.socket.resume();
    await stream.closed;
    assert.ok(stream.received < (rounds - 2) * bytes, `${stream.received} bytes`);
  }
  assert.equal((await request(port, { path: '/' })).status, 200);
});

// The most memory the process has held, in MB.
function peakMemory(pid) {
  return Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
}

// 250 MB go through the loopback: 8 s on two cores, over 120 s on two cores that seven other suites share.
test('many large requests at once are turned away, so memory stays bounded', { timeout: 300000 }, async (t) => {
  const { port, child } = await startServer(t);
  const bytes = Math.round(3.9 * 1024 * 1024);
  for (let i = 0; i < 6; i += 1) {
    assert.equal((await post(port, '/api/elementos', picture(`p${i}`, bytes))).status, 200);
  }
  // 64 pictures at once, each under the size of one request: read all together they would hold a few
  // hundred MB. Each is refused: as busy when it comes while others are being read, as one picture too
  // many when it comes alone (how many come together depends on the machine's speed), or with a closed
  // connection, since the client is still sending.
  const body = JSON.stringify(picture('x', bytes));
  const answers = await Promise.all(Array.from({ length: 64 }, (_, i) =>
    request(port, { method: 'POST', path: '/api/elementos', headers: json, body: body.replace('"x"', `"x${i}"`) })
      .catch((error) => ({ status: error.code }))));
  const statuses = new Set(answers.map((answer) => answer.status));
  assert.ok([...statuses].every((status) => [409, 503, 'ECONNRESET', 'EPIPE'].includes(status)), [...statuses].join(' '));
  for (const answer of answers.filter((each) => typeof each.status === 'number')) {
    assert.match(JSON.parse(answer.text).error, answer.status === 503 ? /La pizarra está ocupada/ : /No caben más imágenes/);
  }
  assert.ok(peakMemory(child.pid) < 300, `${peakMemory(child.pid)} MB`);
  assert.equal(JSON.parse((await request(port, { path: '/api/pizarra', headers: json })).text).items.length, 6);
});

test('a request beyond the bodies being read is told the board is busy until they end', { timeout: 120000 }, async (t) => {
  const { port } = await startServer(t);
  // Five requests that announce bodies of 4 000 000 bytes and send none: four fit in the 16 MiB read at
  // once, so whichever the server takes last is refused, however long the machine takes to get there.
  // Nothing of its body is sent, so the answer is read whole before the server closes the connection.
  const sockets = Array.from({ length: 5 }, () => net.connect({ port, host: '127.0.0.1' }, function () {
    this.write(`POST /api/elementos HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n`
      + `X-Clave: ${key}\r\nContent-Length: 4000000\r\n\r\n`);
  }));
  t.after(() => sockets.forEach((socket) => socket.destroy()));
  const answers = sockets.map((socket) => new Promise((resolve) => {
    let text = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => { text += chunk; });
    socket.on('error', () => undefined);
    socket.on('close', () => resolve({ socket, text }));
  }));
  const refused = await Promise.race(answers);
  assert.match(refused.text, /^HTTP\/1\.1 503 /);
  assert.match(refused.text, /"error":"La pizarra está ocupada/);
  // Once the others end, their room is given back: a body of a million bytes, not JSON, is read and
  // found wrong. The server learns of their end in its own time, so it is asked until then.
  sockets.forEach((socket) => socket.destroy());
  let status;
  for (const deadline = Date.now() + 40000; status !== 400 && Date.now() < deadline;) {
    status = (await post(port, '/api/elementos', 'x'.repeat(1000000)).catch((error) => ({ status: error.code }))).status;
  }
  assert.equal(status, 400, 'the room of the ended requests was not given back');
});

test('the server ends when the program that started it goes', { timeout: 60000 }, async (t) => {
  const { child, exited } = await startServer(t);
  child.stdin.end(); // as when the program ends, even by kill -9: its end of the pipe closes
  assert.equal(await exited, 0);
});

test('a server without a key, or on a taken port, does not start', { timeout: 60000 }, async (t) => {
  await assert.rejects(startServer(t, { env: { ACCESS_KEY: '' } }), /ended \(2\).*ACCESS_KEY/s);
  await assert.rejects(startServer(t, { env: { ACCESS_KEY: 'corta' } }), /ended \(2\)/);
  const { port } = await startServer(t);
  await assert.rejects(startServer(t, { env: { PORT: String(port) } }), /ended \(3\)/);
});

// Opens a connection from a loopback address of our choosing (Linux answers for all of 127/8) that
// sends nothing; `closed` settles when the server ends it.
function idleConnection(port, from) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1', localAddress: from });
    const connection = { socket, open: true };
    connection.closed = new Promise((done) => socket.on('close', () => { connection.open = false; done(); }));
    socket.on('error', () => undefined);
    socket.on('connect', () => resolve(connection));
    socket.on('close', () => resolve(connection));
  });
}

async function waitFor(condition, deadline) {
  const end = Date.now() + deadline;
  while (!condition() && Date.now() < end) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return condition();
}

test('idle connections without the key are bounded and never crowd out the teacher', { timeout: 120000 }, async (t) => {
  const { port, child } = await startServer(t);
  // The teacher's page, listening with the key, before the crowd comes.
  const events = { text: '' };
  const stream = net.connect(port, '127.0.0.1', () => {
    stream.write(`GET /api/eventos?clave=${key} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
  });
  stream.on('data', (chunk) => { events.text += chunk; });
  stream.on('error', () => undefined);
  t.after(() => stream.destroy());
  assert.ok(await waitFor(() => events.text.includes('event: pizarra'), 30000));

  // 300 connections that never send a byte: 60 from the teacher's own address (another program of the
  // machine), the rest from eight other peers.
  const crowd = [];
  for (let i = 0; i < 300; i += 1) {
    const from = i < 60 ? '127.0.0.1' : `127.0.0.${2 + (i % 8)}`;
    crowd.push(await idleConnection(port, from));
  }
  t.after(() => crowd.forEach((connection) => connection.socket.destroy()));
  // Over the caps (32 per address, 128 in all) the oldest are let go at once, not when they time out.
  assert.ok(await waitFor(() => crowd.filter((c) => c.open).length <= 128, 30000), `${crowd.filter((c) => c.open).length} open`);
  assert.ok(crowd.slice(0, 60).filter((c) => c.open).length <= 32);

  // The teacher's own requests are answered while the crowd is there.
  const info = await request(port, { path: '/api/info', headers: { 'X-Clave': key } });
  assert.equal(info.status, 200);
  assert.equal((await post(port, '/api/elementos', stroke('profe', 2))).status, 200);
  assert.ok(await waitFor(() => events.text.includes('event: elemento'), 30000));

  // Those left are closed once idle for 5 s (checked every second): well within 30 s on any machine.
  assert.ok(await waitFor(() => crowd.every((c) => !c.open), 30000), `${crowd.filter((c) => c.open).length} still open`);
  // The keyed stream outlives them all.
  assert.equal(stream.destroyed, false);
  assert.equal(child.exitCode, null);
});
