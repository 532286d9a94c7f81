// Relays between the page (window.postMessage on the page's and the extension's channels) and the
// extension's background, one port per page connection. protocol.js comes first.
'use strict';

(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  const { channels, messages, relay: types } = VantrelProtocol;
  const ports = new Map();
  const origin = window.location.origin;
  if (origin === 'null') {
    return;
  }

  const toPage = (message) => window.postMessage({ ...message, channel: channels.EXTENSION }, origin);

  function refuse(conn, reason) {
    const refusal = { name: messages.MESSAGE_REFUSED, message: '', key: '', value: '', reason };
    toPage({ type: types.MESSAGE, conn, text: JSON.stringify(refusal) });
  }

  function relay(conn, text) {
    const port = ports.get(conn);
    if (!port) {
      return;
    }
    // A text the browser would not carry, nor the host take, is refused here as the host
    // refuses, so that the page learns of it.
    if (VantrelProtocol.tooLong(text)) {
      refuse(conn, VantrelProtocol.TOO_LONG);
      return;
    }
    try {
      port.postMessage({ type: types.POST, text });
    } catch (error) {
      refuse(conn, `the browser did not carry the message: ${error.message}`);
    }
  }

  function connect(conn) {
    if (ports.has(conn)) {
      return;
    }
    toPage({ type: types.ACK, conn });
    const port = api.runtime.connect({ name: channels.PAGE });
    ports.set(conn, port);
    port.onMessage.addListener((message) => {
      if (message.type === types.CLOSED || message.type === types.REFUSED) {
        ports.delete(conn);
      }
      toPage({ ...message, conn });
    });
    port.onDisconnect.addListener(() => {
      if (ports.delete(conn)) {
        toPage({ type: types.CLOSED, conn, reason: 'the extension closed the connection' });
      }
    });
  }

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (event.source !== window || event.origin !== origin || message?.channel !== channels.PAGE) {
      return;
    }
    const conn = String(message.conn);
    if (message.type === types.CONNECT) {
      connect(conn);
    } else if (message.type === types.POST) {
      relay(conn, String(message.text));
    } else if (message.type === types.CLOSE) {
      const port = ports.get(conn);
      ports.delete(conn);
      port?.disconnect();
    }
  });
})();
