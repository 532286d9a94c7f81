// Vantrel page library: reaches the Vantrel download control through the browser extension.
//
//   const control = await Vantrel.connect();
//   control.recvMessage = (text) => { const message = JSON.parse(text); ... };
//   control.postMessage(JSON.stringify({ name: 'init', config: { ThreadCount: 2 } }));
//
// connect() rejects with an Error whose message says why: the extension is missing, the user
// refused this site, or the control could not start. Messages that arrive before recvMessage is
// set are kept and handed over when it is. postMessage throws a RangeError for a text longer than
// 64 MiB as JSON, the most the browser carries. No dependencies.
(function (global) {
  'use strict';

  const PAGE = 'vantrel-page';
  const EXTENSION = 'vantrel-extension';
  // The extension's content script answers at once; silence means it is not there.
  const ACK_TIMEOUT_MS = 1500;
  // The browser carries at most 64 MiB in one extension message, measured as JSON; room is left
  // for the wrapping around the page's text.
  const MAX_MESSAGE_BYTES = 64 * 1024 * 1024 - 1024;
  // No character takes more than six bytes in JSON ("\u0001"): shorter texts need no measuring.
  const MAX_BYTES_PER_CHAR = 6;

  function tooLong(text) {
    return text.length * MAX_BYTES_PER_CHAR > MAX_MESSAGE_BYTES &&
      new TextEncoder().encode(JSON.stringify(text)).length > MAX_MESSAGE_BYTES;
  }

  const origin = global.location.origin;
  const post = (message) => global.postMessage({ ...message, channel: PAGE }, origin);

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
      if (tooLong(message)) {
        throw new RangeError('the message is longer than 64 MiB as JSON, more than the browser carries to the control');
      }
      if (this._open) {
        post({ type: 'post', conn: this._conn, text: message });
      }
    }

    close() {
      if (this._open) {
        post({ type: 'close', conn: this._conn });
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
        if (event.source !== global || event.origin !== origin || message?.channel !== EXTENSION ||
            message.conn !== conn) {
          return;
        }
        switch (message.type) {
          case 'ack':
            acknowledged = true;
            clearTimeout(timer);
            break;
          case 'ready':
            control = new Control(conn, message.version, detach);
            resolve(control);
            break;
          case 'refused':
            fail(message.reason);
            break;
          case 'message':
            control?._receive(message.text);
            break;
          case 'closed':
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
      post({ type: 'connect', conn });
    });
  }

  global.Vantrel = Object.freeze({ connect });
})(window);
