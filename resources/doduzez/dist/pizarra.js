'use strict';
// The board page. "?desde=app" (or no query) draws; "?vista=espejo" only shows what is drawn elsewhere.
(() => {
  const query = new URLSearchParams(location.search);
  const mirror = query.get('vista') === 'espejo';
  const canvas = document.getElementById('pizarra');
  const context = canvas.getContext('2d');
  const background = '#0F2A21';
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

  // Positions are fractions of the page's width and height, so every screen shows the same board.
  function drawItem(item) {
    const w = canvas.width;
    const h = canvas.height;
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
    context.lineWidth = Math.max(1, item.ancho * Math.min(w, h) * (item.goma ? 4 : 1));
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
    context.fillStyle = background;
    context.fillRect(0, 0, canvas.width, canvas.height);
    for (const item of items.values()) {
      drawItem(item);
    }
  }

  function post(route, body) {
    return fetch(route, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body ?? {}),
    }).catch(() => undefined);
  }

  function newId() {
    return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  }

  // Sends the stroke being drawn at most every 60 ms, so the mirror follows the pen live.
  function send(item, now) {
    if (now) {
      clearTimeout(pending);
      pending = null;
      post('api/elementos', item);
      return;
    }
    if (pending === null) {
      pending = setTimeout(() => {
        pending = null;
        post('api/elementos', item);
      }, 60);
    }
  }

  function point(event) {
    const box = canvas.getBoundingClientRect();
    return [(event.clientX - box.left) / box.width, (event.clientY - box.top) / box.height];
  }

  function listen() {
    const events = new EventSource('api/eventos');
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
    fetch('api/info').then((r) => r.json()).then((info) => {
      const address = (info.lanAddresses || [])[0];
      if (address) {
        document.getElementById('direccion').textContent = `En la tableta: http://${address}:${info.puerto}`;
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
        const aspect = (shrunk.width / shrunk.height) * (canvas.height / canvas.width);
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
