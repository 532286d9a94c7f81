// Relays between the page (window.postMessage on the "vantrel-page" and "vantrel-extension"
// channels) and the extension's background, one port per page connection.
'use strict';

(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  const ports = new Map();
  const origin = window.location.origin;
  if (origin === 'null') {
    return;
  }

  const toPage = (message) => window.postMessage({ ...message, channel: 'vantrel-extension' }, origin);

  // The browser carries at most 64 MiB in one message, measured as JSON, and the host takes no
  // more: a longer text is refused here, as the host refuses, so that the page learns of it.
  const MAX_MESSAGE_BYTES = 64 * 1024 * 1024 - 1024;
  const MAX_BYTES_PER_CHAR = 6;
  const tooLong = (text) => text.length * MAX_BYTES_PER_CHAR > MAX_MESSAGE_BYTES &&
    new TextEncoder().encode(JSON.stringify(text)).length > MAX_MESSAGE_BYTES;

  function refuse(conn, reason) {
    const refusal = { name: 'message_refused', message: '', key: '', value: '', reason };
    toPage({ type: 'message', conn, text: JSON.stringify(refusal) });
  }

  function relay(conn, text) {
    const port = ports.get(conn);
    if (!port) {
      return;
    }
    if (tooLong(text)) {
      refuse(conn, 'the message is longer than 64 MiB as JSON, more than the browser carries to the control');
      return;
    }
    try {
      port.postMessage({ type: 'post', text });
    } catch (error) {
      refuse(conn, `the browser did not carry the message: ${error.message}`);
    }
  }

  function connect(conn) {
    if (ports.has(conn)) {
      return;
    }
    toPage({ type: 'ack', conn });
    const port = api.runtime.connect({ name: 'vantrel-page' });
    ports.set(conn, port);
    port.onMessage.addListener((message) => {
      if (message.type === 'closed' || message.type === 'refused') {
        ports.delete(conn);
      }
      toPage({ ...message, conn });
    });
    port.onDisconnect.addListener(() => {
      if (ports.delete(conn)) {
        toPage({ type: 'closed', conn, reason: 'the extension closed the connection' });
      }
    });
  }

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (event.source !== window || event.origin !== origin || message?.channel !== 'vantrel-page') {
      return;
    }
    const conn = String(message.conn);
    if (message.type === 'connect') {
      connect(conn);
    } else if (message.type === 'post') {
      relay(conn, String(message.text));
    } else if (message.type === 'close') {
      const port = ports.get(conn);
      ports.delete(conn);
      port?.disconnect();
    }
  });
})();
