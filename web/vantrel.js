// Vantrel page library: reaches the Vantrel download control through the browser extension.
//
//   const control = await Vantrel.connect();
//   control.recvMessage = (text) => { const message = JSON.parse(text); ... };
//   control.postMessage(JSON.stringify({ name: 'init', config: { ThreadCount: 2 } }));
//
// connect() rejects with an Error whose message says why: the extension is missing, the user
// refused this site, or the control could not start. Messages that arrive before recvMessage is
// set are kept and handed over when it is. postMessage throws a RangeError for a text longer than
// 64 MiB as JSON, the most the browser carries. Vantrel.messages holds every message's "name".
//
// The script a page includes is built by web/build.mjs: web/protocol.js, then this file, in one
// function, so that a page sees nothing but Vantrel. No dependencies.
(function (global) {
  'use strict';

  const { channels, relay } = VantrelProtocol;
  // The extension's content script answers at once; silence means it is not there.
  const ACK_TIMEOUT_MS = 1500;

  const origin = global.location.origin;
  const post = (message) => global.postMessage({ ...message, channel: channels.PAGE }, origin);

  function newConnectionId() {
    const bytes = new Uint8Array(12);
    global.crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  class Control {
    constructor(conn, version, detach) {
      this.Version = version;
      this.onclose = null;
      this._conn = conn;
      this._detach = detach;
      this._receiver = null;
      this._early = [];
      this._open = true;
    }

    get recvMessage() {
      return this._receiver;
    }

    set recvMessage(receiver) {
      this._receiver = typeof receiver === 'function' ? receiver : null;
      while (this._receiver && this._early.length > 0) {
        this._receiver(this._early.shift());
      }
    }

    get closed() {
      return !this._open;
    }

    // Throws a RangeError for a text longer than the browser carries, which would be lost.
    postMessage(text) {
      const message = String(text);
      if (VantrelProtocol.tooLong(message)) {
        throw new RangeError(VantrelProtocol.TOO_LONG);
      }
      if (this._open) {
        post({ type: relay.POST, conn: this._conn, text: message });
      }
    }

    close() {
      if (this._open) {
        post({ type: relay.CLOSE, conn: this._conn });
        this._ended('closed by the page');
      }
    }

    _receive(text) {
      if (this._receiver) {
        this._receiver(text);
      } else {
        this._early.push(text);
      }
    }

    _ended(reason) {
      if (!this._open) {
        return;
      }
      this._open = false;
      this._detach();
      if (typeof this.onclose === 'function') {
        this.onclose(reason);
      }
    }
  }

  function connect() {
    return new Promise((resolve, reject) => {
      const conn = newConnectionId();
      let acknowledged = false;
      let control = null;
      let timer = null;

      const detach = () => {
        global.removeEventListener('message', onMessage);
        clearTimeout(timer);
      };
      const fail = (reason) => {
        detach();
        reject(new Error(reason));
      };
      function onMessage(event) {
        const message = event.data;
        if (event.source !== global || event.origin !== origin ||
            message?.channel !== channels.EXTENSION || message.conn !== conn) {
          return;
        }
        switch (message.type) {
          case relay.ACK:
            acknowledged = true;
            clearTimeout(timer);
            break;
          case relay.READY:
            control = new Control(conn, message.version, detach);
            resolve(control);
            break;
          case relay.REFUSED:
            fail(message.reason);
            break;
          case relay.MESSAGE:
            control?._receive(message.text);
            break;
          case relay.CLOSED:
            if (control) {
              control._ended(message.reason);
            } else {
              fail(message.reason);
            }
            break;
          default:
            break;
        }
      }

      global.addEventListener('message', onMessage);
      timer = setTimeout(() => {
        if (!acknowledged) {
          fail('the Vantrel extension is not installed, or not enabled for this page');
        }
      }, ACK_TIMEOUT_MS);
      post({ type: relay.CONNECT, conn });
    });
  }

  global.Vantrel = Object.freeze({ connect, messages: VantrelProtocol.messages });
})(window);
