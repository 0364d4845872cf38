'use strict';
// The board page. "?desde=app" (or no query) draws; "?vista=espejo" only shows what is drawn elsewhere.
// The access key comes after the address's "#clave=" and goes with every request to the server.
(() => {
  const query = new URLSearchParams(location.search);
  const mirror = query.get('vista') === 'espejo';
  const key = new URLSearchParams(location.hash.slice(1)).get('clave') || '';
  const canvas = document.getElementById('pizarra');
  const context = canvas.getContext('2d');
  const background = '#0F2A21';
  const margin = '#07130E';
  // The board has one shape on every screen; each page shows it as large as fits, centred.
  const boardAspect = 16 / 9;
  const colours = ['#F3EFE6', '#E9C48E', '#45D493', '#7FE8B8', '#FF453A', '#FF9F0A', '#64D2FF', '#BF5AF2'];
  const widths = [0.002, 0.004, 0.008, 0.016];

  const items = new Map(); // id → item, in drawing order
  const pictures = new Map(); // src → loaded image
  let colour = colours[0];
  let width = widths[1];
  let eraser = false;
  let current = null;
  let pending = null;

  function size() {
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(canvas.clientWidth * ratio);
    canvas.height = Math.round(canvas.clientHeight * ratio);
    draw();
  }

  // Where the board lies on the canvas, in canvas pixels.
  function frame() {
    const w = Math.min(canvas.width, canvas.height * boardAspect);
    const h = w / boardAspect;
    return { x: (canvas.width - w) / 2, y: (canvas.height - h) / 2, w, h };
  }

  // Positions are fractions of the board's width and height, so every screen shows the same board.
  function drawItem(item) {
    const box = frame();
    const w = box.w;
    const h = box.h;
    context.save();
    context.beginPath();
    context.rect(box.x, box.y, w, h);
    context.clip();
    context.translate(box.x, box.y);
    drawOnBoard(item, w, h);
    context.restore();
  }

  function drawOnBoard(item, w, h) {
    if (item.tipo === 'imagen') {
      let picture = pictures.get(item.src);
      if (!picture) {
        picture = new Image();
        picture.onload = draw;
        picture.src = item.src;
        pictures.set(item.src, picture);
      }
      if (picture.complete && picture.naturalWidth > 0) {
        context.drawImage(picture, item.x * w, item.y * h, item.w * w, item.h * h);
      }
      return;
    }
    const points = item.puntos;
    if (points.length === 0) {
      return;
    }
    context.strokeStyle = item.goma ? background : item.color;
    context.fillStyle = context.strokeStyle;
    context.lineWidth = Math.max(1, item.ancho * h * (item.goma ? 4 : 1));
    context.lineCap = 'round';
    context.lineJoin = 'round';
    if (points.length === 1) {
      context.beginPath();
      context.arc(points[0][0] * w, points[0][1] * h, context.lineWidth / 2, 0, Math.PI * 2);
      context.fill();
      return;
    }
    context.beginPath();
    context.moveTo(points[0][0] * w, points[0][1] * h);
    for (let i = 1; i < points.length; i += 1) {
      context.lineTo(points[i][0] * w, points[i][1] * h);
    }
    context.stroke();
  }

  function draw() {
    const box = frame();
    context.fillStyle = margin;
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = background;
    context.fillRect(box.x, box.y, box.w, box.h);
    for (const item of items.values()) {
      drawItem(item);
    }
  }

  let noticeTimer = null;
  function notice(text, lasting) {
    const element = document.getElementById('aviso');
    element.textContent = text;
    element.hidden = false;
    clearTimeout(noticeTimer);
    if (!lasting) {
      noticeTimer = setTimeout(() => { element.hidden = true; }, 5000);
    }
  }

  const keyGone = 'Esta dirección ya no abre la pizarra: la clave de acceso cambió o falta. Pide la dirección nueva.';

  // Resolves to true when the server took the change; otherwise tells why.
  function post(route, body) {
    return fetch(route, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Clave': key },
      body: JSON.stringify(body ?? {}),
    }).then(async (response) => {
      if (response.ok) {
        return true;
      }
      if (response.status === 401) {
        notice(keyGone, true);
        return false;
      }
      const answer = await response.json().catch(() => ({}));
      notice(answer.error || 'La pizarra no aceptó el cambio.', false);
      return false;
    }).catch(() => false);
  }

  // A stroke the board refused leaves the page too.
  function postStroke(item) {
    post('api/elementos', item).then((taken) => {
      if (!taken && items.get(item.id) === item) {
        items.delete(item.id);
        if (current === item) {
          current = null;
        }
        draw();
      }
    });
  }

  function newId() {
    return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  }

  // Sends the stroke being drawn at most every 60 ms, so the mirror follows the pen live.
  function send(item, now) {
    if (now) {
      clearTimeout(pending);
      pending = null;
      postStroke(item);
      return;
    }
    if (pending === null) {
      pending = setTimeout(() => {
        pending = null;
        postStroke(item);
      }, 60);
    }
  }

  function point(event) {
    const page = canvas.getBoundingClientRect();
    const box = frame();
    const x = ((event.clientX - page.left) * canvas.width) / page.width;
    const y = ((event.clientY - page.top) * canvas.height) / page.height;
    return [(x - box.x) / box.w, (y - box.y) / box.h];
  }

  function listen() {
    const events = new EventSource(`api/eventos?clave=${encodeURIComponent(key)}`);
    events.onerror = () => {
      fetch('api/info', { headers: { 'X-Clave': key } }).then((response) => {
        if (response.status === 401) {
          events.close();
          notice(keyGone, true);
        }
      }).catch(() => undefined);
    };
    events.addEventListener('pizarra', (event) => {
      const state = JSON.parse(event.data);
      items.clear();
      for (const item of state.items) {
        items.set(item.id, item);
      }
      if (current) {
        items.set(current.id, current);
      }
      draw();
    });
    events.addEventListener('elemento', (event) => {
      const item = JSON.parse(event.data).elemento;
      if (!current || current.id !== item.id) {
        items.set(item.id, item);
        draw();
      }
    });
    events.addEventListener('quitar', (event) => {
      items.delete(JSON.parse(event.data).id);
      draw();
    });
    events.addEventListener('borrar', () => {
      items.clear();
      draw();
    });
  }

  function button(parent, make, choose) {
    const element = document.createElement('button');
    make(element);
    element.addEventListener('click', () => {
      for (const other of parent.children) {
        other.classList.remove('activo');
      }
      element.classList.add('activo');
      choose();
    });
    parent.appendChild(element);
    return element;
  }

  function setUpTools() {
    const bar = document.getElementById('barra');
    bar.hidden = false;
    const colourGroup = document.getElementById('colores');
    const widthGroup = document.getElementById('anchos');
    const eraserButton = document.getElementById('goma');
    colours.forEach((value, index) => {
      const element = button(colourGroup, (b) => {
        b.className = 'color';
        b.style.background = value;
        b.title = 'Color';
      }, () => {
        colour = value;
        eraser = false;
        eraserButton.classList.remove('activo');
      });
      if (index === 0) {
        element.classList.add('activo');
      }
    });
    widths.forEach((value, index) => {
      const element = button(widthGroup, (b) => {
        b.className = 'ancho';
        b.title = 'Grosor';
        const dot = document.createElement('span');
        const pixels = 4 + index * 4;
        dot.style.width = `${pixels}px`;
        dot.style.height = `${pixels}px`;
        b.appendChild(dot);
      }, () => {
        width = value;
      });
      if (index === 1) {
        element.classList.add('activo');
      }
    });
    eraserButton.addEventListener('click', () => {
      eraser = !eraser;
      eraserButton.classList.toggle('activo', eraser);
    });
    document.getElementById('deshacer').addEventListener('click', () => post('api/deshacer'));
    document.getElementById('borrar').addEventListener('click', () => {
      if (confirm('¿Borrar toda la pizarra?')) {
        post('api/borrar');
      }
    });
    document.getElementById('completa').addEventListener('click', () => {
      if (document.fullscreenElement) {
        document.exitFullscreen();
      } else {
        document.documentElement.requestFullscreen().catch(() => undefined);
      }
    });
    const input = document.getElementById('archivo');
    document.getElementById('imagen').addEventListener('click', () => input.click());
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      input.value = '';
      if (file) {
        placePicture(file);
      }
    });
    fetch('api/info', { headers: { 'X-Clave': key } }).then((r) => r.json()).then((info) => {
      const address = (info.lanAddresses || [])[0];
      if (address) {
        const place = document.getElementById('direccion');
        place.textContent = `En la tableta: http://${address}:${info.puerto}/#clave=${key}`;
        if (info.qr) {
          const code = document.createElement('img');
          code.id = 'qr';
          code.alt = 'Código QR de la dirección para la tableta';
          code.src = `api/qr?clave=${encodeURIComponent(key)}`;
          place.prepend(code);
        }
      }
    }).catch(() => undefined);
  }

  // Shrinks the picture to at most 1280 px and places it in the middle of the board.
  function placePicture(file) {
    const reader = new FileReader();
    reader.onerror = () => alert('No se pudo leer la imagen.');
    reader.onload = () => {
      const picture = new Image();
      picture.onerror = () => alert('Ese archivo no es una imagen que la pizarra pueda mostrar.');
      picture.onload = () => {
        const scale = Math.min(1, 1280 / Math.max(picture.naturalWidth, picture.naturalHeight));
        const shrunk = document.createElement('canvas');
        shrunk.width = Math.max(1, Math.round(picture.naturalWidth * scale));
        shrunk.height = Math.max(1, Math.round(picture.naturalHeight * scale));
        shrunk.getContext('2d').drawImage(picture, 0, 0, shrunk.width, shrunk.height);
        const src = shrunk.toDataURL('image/jpeg', 0.85);
        const aspect = shrunk.width / shrunk.height / boardAspect;
        let w = 0.5;
        let h = w / aspect;
        if (h > 0.7) {
          h = 0.7;
          w = h * aspect;
        }
        post('api/elementos', { id: newId(), tipo: 'imagen', src, x: (1 - w) / 2, y: (1 - h) / 2, w, h });
      };
      picture.src = reader.result;
    };
    reader.readAsDataURL(file);
  }

  function setUpDrawing() {
    canvas.addEventListener('pointerdown', (event) => {
      canvas.setPointerCapture(event.pointerId);
      current = { id: newId(), tipo: 'trazo', color: colour, ancho: width, goma: eraser, puntos: [point(event)] };
      items.set(current.id, current);
      draw();
      send(current, false);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!current) {
        return;
      }
      current.puntos.push(point(event));
      drawItem(current);
      send(current, false);
    });
    const end = () => {
      if (current) {
        send(current, true);
        current = null;
      }
    };
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
  }

  if (mirror) {
    document.body.classList.add('espejo');
  } else {
    setUpTools();
    setUpDrawing();
  }
  window.addEventListener('resize', size);
  size();
  listen();
})();
