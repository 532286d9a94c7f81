// The demo page: a download queue driven through Vantrel. Each entry's figures are kept in
// localStorage at every "down_part", so that after a reload unfinished entries are added again
// and resume where they stopped.
'use strict';

const { messages } = Vantrel;
const STORE = 'vantrel-demo-queue';
const ACTIVE = new Set(['waiting', 'running']);
const entries = new Map();
let control = null;
let nextId = 1;

// What tests and curious developers may look at.
window.vantrelDemo = { entries, received: {} };

const $ = (id) => document.getElementById(id);

function setStatus(text, error = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', error);
}

function notice(text) {
  const item = document.createElement('li');
  item.textContent = text;
  $('notices').append(item);
}

function lastSegment(url) {
  try {
    const path = new URL(url).pathname;
    return decodeURIComponent(path.slice(path.lastIndexOf('/') + 1)) || url;
  } catch {
    return url;
  }
}

// ---- keeping the queue ----

function save() {
  const kept = [...entries.values()].map((entry) => ({ ...entry, view: undefined }));
  try {
    localStorage.setItem(STORE, JSON.stringify({ nextId, entries: kept }));
  } catch (error) {
    notice(`The queue could not be kept: ${error.message}`);
  }
}

function restore() {
  let stored;
  try {
    stored = JSON.parse(localStorage.getItem(STORE) ?? 'null');
  } catch {
    stored = null;
  }
  if (!stored) {
    return [];
  }
  nextId = stored.nextId ?? 1;
  const resumed = [];
  for (const entry of stored.entries ?? []) {
    entries.set(entry.id, entry);
    if (ACTIVE.has(entry.state)) {
      resumed.push(entry);
    }
    render(entry);
  }
  return resumed;
}

// ---- messages to the control ----

function send(message) {
  control?.postMessage(JSON.stringify(message));
}

function addMessage(entry) {
  const saved = entry.saved ?? {};
  if (entry.kind === 'file') {
    const message = { name: messages.ADD_FILE, id: entry.id, fileUrl: entry.fileUrl };
    if (saved.lenLoc > 0 && saved.pathLoc) {
      Object.assign(message, { pathLoc: saved.pathLoc, lenLoc: saved.lenLoc, lenSvr: saved.lenSvr });
    }
    return message;
  }
  if (saved.lenLoc > 0 && entry.placed) {
    // A begun folder goes back as the control described it, with the figures of its files.
    return { ...entry.placed, name: messages.ADD_FOLDER, id: entry.id, lenLoc: saved.lenLoc };
  }
  return {
    name: messages.ADD_FOLDER,
    id: entry.id,
    nameLoc: entry.nameLoc,
    pathLoc: `/${entry.nameLoc}`,
    lenSvr: entry.lenSvr,
    files: entry.files.map((file) => ({
      fileUrl: file.fileUrl,
      pathLoc: `/${entry.nameLoc}/${lastSegment(file.fileUrl)}`,
      lenSvr: file.lenSvr,
    })),
  };
}

function queue(entry) {
  entry.state = 'waiting';
  send(addMessage(entry));
  render(entry);
  save();
}

function resume(entry) {
  queue(entry);
  send({ name: messages.START_QUEUE });
}

async function lengthOf(url) {
  try {
    const response = await fetch(url, { method: 'HEAD' });
    return Number(response.headers.get('Content-Length') ?? 0);
  } catch {
    return 0;
  }
}

async function addFolder(nameLoc, urls) {
  const files = await Promise.all(urls.map(async (fileUrl) => ({ fileUrl, lenSvr: await lengthOf(fileUrl) })));
  const lenSvr = files.reduce((sum, file) => sum + file.lenSvr, 0);
  const entry = { id: nextId++, kind: 'folder', name: nameLoc, nameLoc, files, lenSvr, lenLoc: 0 };
  entries.set(entry.id, entry);
  queue(entry);
}

function addFile(fileUrl) {
  const entry = { id: nextId++, kind: 'file', name: lastSegment(fileUrl), fileUrl, lenSvr: 0, lenLoc: 0 };
  entries.set(entry.id, entry);
  queue(entry);
}

// ---- messages from the control ----

const handlers = {
  [messages.LOAD_COMPLETE]() {
    setStatus('Connected to the download control.');
  },
  [messages.INIT_END](message, entry) {
    const { name, id, ...placed } = message;
    entry.placed = placed;
    entry.pathLoc = message.pathLoc;
    entry.size = message.sizeSvr;
    save();
  },
  [messages.DOWN_RECV_SIZE](message, entry) {
    if (entry.kind === 'file') {
      entry.lenSvr = message.len;
      entry.size = message.size;
    }
  },
  [messages.DOWN_RECV_NAME](message, entry) {
    if (entry.kind === 'file') {
      entry.name = message.nameSvr || entry.name;
      entry.pathLoc = message.pathLoc;
    }
  },
  [messages.DOWN_BEGIN](message, entry) {
    entry.state = 'running';
  },
  [messages.DOWN_PROCESS](message, entry) {
    entry.state = 'running';
    entry.lenLoc = message.lenLoc;
    Object.assign(entry, { percent: message.percent, sizeLoc: message.sizeLoc, speed: message.speed, time: message.time });
    if (message.file && entry.placed?.files?.[message.file.id]) {
      entry.placed.files[message.file.id].lenLoc = message.file.lenLoc;
    }
  },
  [messages.DOWN_PART](message, entry) {
    entry.saved = { lenLoc: entry.lenLoc, lenSvr: entry.lenSvr, pathLoc: entry.pathLoc };
    save();
  },
  [messages.DOWN_COMPLETE](message, entry) {
    if (entry.kind === 'folder' && message.all !== true) {
      const file = entry.placed?.files?.[message.file?.id];
      if (file) {
        // Kept at once: a resumed folder names its finished files as complete, and the host lets
        // a page name an existing file only as complete or as an unfinished download.
        file.complete = true;
        save();
      }
      return;
    }
    Object.assign(entry, { state: 'done', percent: '100%', speed: '', time: message.time ?? '' });
    save();
  },
  [messages.DOWN_ERROR](message, entry) {
    entry.state = 'error';
    notice(`${entry.name}: download failed (code ${message.code ?? '?'})`);
    save();
  },
  [messages.DOWN_STOPED](message, entry) {
    if (entry.state !== 'done') {
      entry.state = 'stopped';
      entry.speed = '';
      save();
    }
  },
  [messages.MESSAGE_REFUSED](message, entry) {
    notice(`Refused "${message.message}" (${message.key} ${message.value}): ${message.reason}`);
    if (entry) {
      entry.state = 'refused';
      save();
    }
  },
  [messages.QUEUE_END]() {
    for (const entry of entries.values()) {
      if (entry.state === 'running') {
        entry.state = 'stopped';
        render(entry);
      }
    }
  },
};

function receive(text) {
  const message = JSON.parse(text);
  const received = window.vantrelDemo.received;
  received[message.name] = (received[message.name] ?? 0) + 1;
  const entry = entries.get(message.id);
  const handler = handlers[message.name];
  if (handler && (entry || !('id' in message) || message.name === messages.MESSAGE_REFUSED)) {
    handler(message, entry);
  }
  if (entry) {
    render(entry);
  }
}

// ---- the table ----

function actionFor(entry) {
  if (ACTIVE.has(entry.state)) {
    return ['Stop', () => send({ name: messages.STOP_FILE, id: entry.id })];
  }
  if (entry.state === 'stopped' || entry.state === 'error') {
    return ['Resume', () => resume(entry)];
  }
  return null;
}

function render(entry) {
  if (!entry.view) {
    const row = $('queue').tBodies[0].insertRow();
    row.dataset.id = entry.id;
    const cells = ['name', 'bar', 'percent', 'size', 'speed', 'time', 'state', 'action'].map((name) => {
      const cell = row.insertCell();
      cell.className = name;
      return cell;
    });
    const bar = document.createElement('progress');
    bar.max = 100;
    bar.value = 0;
    cells[1].append(bar);
    entry.view = { row, cells, bar };
    Object.defineProperty(entry, 'view', { enumerable: false });
  }
  const { row, cells, bar } = entry.view;
  const percent = parseInt(entry.percent ?? '0', 10) || 0;
  row.className = entry.state ?? '';
  cells[0].textContent = entry.kind === 'folder' ? `${entry.name}/` : entry.name;
  cells[0].title = entry.pathLoc ?? entry.fileUrl ?? '';
  bar.value = percent;
  cells[2].textContent = `${percent}%`;
  cells[3].textContent = entry.sizeLoc ? `${entry.sizeLoc} / ${entry.size ?? '?'}` : entry.size ?? '';
  cells[4].textContent = entry.speed ?? '';
  cells[5].textContent = entry.time ?? '';
  cells[6].textContent = entry.state ?? '';
  const action = actionFor(entry);
  cells[7].replaceChildren();
  if (action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = action[0];
    button.addEventListener('click', action[1]);
    cells[7].append(button);
  }
}

// ---- the page ----

function wire() {
  $('add-file').addEventListener('submit', (event) => {
    event.preventDefault();
    addFile($('file-url').value.trim());
    $('file-url').value = '';
  });
  $('add-folder').addEventListener('submit', (event) => {
    event.preventDefault();
    const urls = $('folder-urls').value.split('\n').map((line) => line.trim()).filter(Boolean);
    addFolder($('folder-name').value.trim(), urls);
    $('folder-urls').value = '';
    $('folder-name').value = '';
  });
  $('choose-folder').addEventListener('click', () => send({ name: messages.OPEN_FOLDER }));
  $('start-queue').addEventListener('click', () => send({ name: messages.START_QUEUE }));
  $('stop-queue').addEventListener('click', () => send({ name: messages.STOP_QUEUE }));
  $('clear-done').addEventListener('click', () => {
    for (const entry of [...entries.values()]) {
      if (entry.state === 'done') {
        entry.view?.row.remove();
        entries.delete(entry.id);
      }
    }
    save();
  });
}

async function main() {
  wire();
  const resumed = restore();
  try {
    control = await Vantrel.connect();
  } catch (error) {
    setStatus(`The download control is not available: ${error.message}`, true);
    return;
  }
  control.onclose = (reason) => setStatus(`The download control has gone: ${reason}`, true);
  control.recvMessage = receive;
  send({ name: messages.INIT, config: { ThreadCount: 3 } });
  for (const entry of resumed) {
    queue(entry);
  }
  if (resumed.length > 0) {
    send({ name: messages.START_QUEUE });
  }
}

main();
