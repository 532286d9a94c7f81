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
      ports.get(conn)?.postMessage({ type: 'post', text: String(message.text) });
    } else if (message.type === 'close') {
      const port = ports.get(conn);
      ports.delete(conn);
      port?.disconnect();
    }
  });
})();
