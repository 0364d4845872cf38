// Opens a class page in headless Chromium over the DevTools protocol (a pipe, no extra packages) and
// prints one JSON object: the console errors, the chapter buttons, and where the video stands after
// a real mouse click on each button.
//   node page_check.mjs <page.html> <profile dir>
import { spawn } from 'node:child_process';
import { pathToFileURL } from 'node:url';

const [page, profile] = process.argv.slice(2);
const browser = spawn('chromium', [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--mute-audio',
  `--user-data-dir=${profile}`, '--remote-debugging-pipe', 'about:blank',
], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });

let browserLog = '';
browser.stderr.on('data', (d) => { browserLog += d; });

const pending = new Map();
const listeners = [];
let nextId = 1;
let buffer = '';
browser.stdio[4].on('data', (chunk) => {
  buffer += chunk.toString('utf8');
  let end;
  while ((end = buffer.indexOf('\0')) >= 0) {
    const message = JSON.parse(buffer.slice(0, end));
    buffer = buffer.slice(end + 1);
    if (message.id && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else if (message.method) {
      for (const listen of listeners) listen(message);
    }
  }
});

function send(method, params = {}, sessionId) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  browser.stdio[3].write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

function waitFor(predicate, what, ms = 30000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timeout: ${what}`)), ms);
    listeners.push((message) => {
      if (predicate(message)) { clearTimeout(timer); resolve(message); }
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const errors = [];
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  listeners.push((m) => {
    if (m.sessionId !== sessionId) return;
    if (m.method === 'Runtime.consoleAPICalled' && (m.params.type === 'error' || m.params.type === 'assert')) {
      errors.push(m.params.args.map((a) => a.value ?? a.description).join(' '));
    } else if (m.method === 'Runtime.exceptionThrown') {
      errors.push(m.params.exceptionDetails.exception?.description ?? m.params.exceptionDetails.text);
    } else if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error') {
      errors.push(`${m.params.entry.text} ${m.params.entry.url ?? ''}`);
    }
  });
  const evaluate = async (expression) => {
    const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
    return r.result.value;
  };

  await send('Runtime.enable', {}, sessionId);
  await send('Log.enable', {}, sessionId);
  await send('Page.enable', {}, sessionId);
  const loaded = waitFor((m) => m.sessionId === sessionId && m.method === 'Page.loadEventFired', 'page load');
  await send('Page.navigate', { url: pathToFileURL(page).href }, sessionId);
  await loaded;

  const metadata = await evaluate(`new Promise((resolve) => {
    const v = document.getElementById('v');
    if (v.readyState >= 1) return resolve({ duration: v.duration });
    v.addEventListener('loadedmetadata', () => resolve({ duration: v.duration }));
    v.addEventListener('error', () => resolve({ error: v.error && v.error.code }));
    setTimeout(() => resolve({ error: 'no metadata', readyState: v.readyState }), 20000);
  })`);

  const chapters = await evaluate(`[...document.querySelectorAll('button[data-t]')].map((b) => ({
    t: b.dataset.t, stamp: b.querySelector('span').textContent, title: b.lastChild.textContent }))`);

  const seeks = [];
  for (let i = 0; i < chapters.length; i++) {
    const box = await evaluate(`(() => { const b = document.querySelectorAll('button[data-t]')[${i}];
      b.scrollIntoView({ block: 'center' }); const r = b.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 }, sessionId);
    }
    await sleep(300);
    const state = await evaluate(`(() => { const v = document.getElementById('v');
      const t = v.currentTime; v.pause(); return { currentTime: t, paused: v.paused, seeking: v.seeking }; })()`);
    seeks.push({ t: chapters[i].t, ...state });
  }
  await sleep(200);
  return { errors, metadata, chapters, seeks };
}

const watchdog = setTimeout(() => { browser.kill('SIGKILL'); process.stderr.write(browserLog); process.exit(3); }, 90000);
main().then(async (result) => {
  process.stdout.write(JSON.stringify(result) + '\n');
  await send('Browser.close').catch(() => {});
  clearTimeout(watchdog);
  setTimeout(() => browser.kill('SIGKILL'), 2000).unref();
}, (error) => {
  process.stderr.write(`${error.stack}\n${browserLog}`);
  browser.kill('SIGKILL');
  process.exit(2);
});
