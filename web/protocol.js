// The names and limits that the page library, the extension and the demo page share. Printed by
// web/tools/protocol-js.cpp from the control's protocol unit; do not edit, regenerate:
//   cmake --build build --target protocol-js && build/bin/protocol-js >web/protocol.js
'use strict';

const VantrelProtocol = (() => {
  // The browser carries at most 64 MiB in one extension message, measured as JSON; room is left
  // for the wrapping around the page's text.
  const MAX_MESSAGE_BYTES = 64 * 1024 * 1024 - 1024;
  // No character takes more than six bytes in JSON ("\u0001"): shorter texts need no measuring.
  const MAX_BYTES_PER_CHAR = 6;

  return Object.freeze({
    // The "name" of every message between a page and the control, by the name in capitals.
    messages: Object.freeze({
      // What a page sends.
      INIT: 'init',
      OPEN_FOLDER: 'open_folder',
      ADD_FILE: 'add_file',
      ADD_FOLDER: 'add_folder',
      STOP_FILE: 'stop_file',
      START_QUEUE: 'start_queue',
      STOP_QUEUE: 'stop_queue',
      // What the control sends.
      LOAD_COMPLETE: 'load_complete',
      INIT_END: 'init_end',
      QUEUE_BEGIN: 'queue_begin',
      QUEUE_COMPLETE: 'queue_complete',
      QUEUE_END: 'queue_end',
      DOWN_PROCESS: 'down_process',
      DOWN_RECV_SIZE: 'down_recv_size',
      DOWN_RECV_NAME: 'down_recv_name',
      DOWN_BEGIN: 'down_begin',
      DOWN_PART: 'down_part',
      DOWN_COMPLETE: 'down_complete',
      DOWN_ERROR: 'down_error',
      DOWN_STOPED: 'down_stoped',
      // What the browser's host sends instead of a message it refuses.
      MESSAGE_REFUSED: 'message_refused',
    }),
    // The window.postMessage channels between the page library and the extension's content
    // script; the page's channel also names its port to the extension's background.
    channels: Object.freeze({ PAGE: 'vantrel-page', EXTENSION: 'vantrel-extension' }),
    // The "type" of what crosses those channels and ports: the page asks to connect, posts texts
    // and closes; the extension acknowledges at once, then tells ready (with the control's
    // version) or refused, hands over each text as a message, and tells when it closed.
    relay: Object.freeze({
      CONNECT: 'connect', POST: 'post', CLOSE: 'close', ACK: 'ack', READY: 'ready',
      REFUSED: 'refused', MESSAGE: 'message', CLOSED: 'closed',
    }),
    TOO_LONG:
      'the message is longer than 64 MiB as JSON, more than the browser carries to the control',
    // True for a text the browser would not carry in one message: TOO_LONG says why.
    tooLong(text) {
      return text.length * MAX_BYTES_PER_CHAR > MAX_MESSAGE_BYTES &&
        new TextEncoder().encode(JSON.stringify(text)).length > MAX_MESSAGE_BYTES;
    },
  });
})();
