// Holds one native port to vantrel-nm-host per page connection. The page's origin comes from the
// browser's sender data, never from the page; a site may use the control only once the user
// allowed it.
'use strict';

if (typeof importScripts === 'function') {
  importScripts('protocol.js', 'sites.js');
}

const HOST_NAME = 'org.vantrel.host';
const api = vantrelApi;
const { channels, relay: types } = VantrelProtocol;

function senderOrigin(sender) {
  if (sender.origin && sender.origin !== 'null') {
    return sender.origin;
  }
  try {
    return new URL(sender.url).origin;
  } catch {
    return 'null';
  }
}

function safePost(port, message) {
  try {
    port.postMessage(message);
  } catch {
    // The page went away meanwhile.
  }
}

// One question per unknown site, however many connections wait for the answer, and one site asked
// about at a time: a page could otherwise open a window for each of many sites of its own (frames
// on as many subdomains). Another unknown site is refused, not kept, while one is asked about.
const questions = new Map();

function ask(origin) {
  if (!questions.has(origin)) {
    if (questions.size > 0) {
      return Promise.resolve('busy');
    }
    const answer = askUser(origin).then((yes) => (yes ? 'allowed' : 'refused'));
    questions.set(origin, answer.finally(() => questions.delete(origin)));
  }
  return questions.get(origin);
}

// A service worker idle for 30 s is stopped, and the user may take longer than that to answer;
// a call into the extension API counts as activity.
const KEEP_ALIVE_MS = 20000;

async function askUser(origin) {
  const url = api.runtime.getURL(`prompt.html?origin=${encodeURIComponent(origin)}`);
  const window = await api.windows.create({ url, type: 'popup', width: 520, height: 300 });
  const keepAlive = setInterval(() => api.runtime.getPlatformInfo(), KEEP_ALIVE_MS);
  return new Promise((resolve) => {
    const onAnswer = (message) => {
      if (message?.type === 'site-answer' && message.origin === origin) {
        done(message.allowed === true);
      }
    };
    const onClosed = (windowId) => {
      if (windowId === window.id) {
        done(false);
      }
    };
    const done = (allowed) => {
      clearInterval(keepAlive);
      api.runtime.onMessage.removeListener(onAnswer);
      api.windows.onRemoved.removeListener(onClosed);
      resolve(allowed);
    };
    api.runtime.onMessage.addListener(onAnswer);
    api.windows.onRemoved.addListener(onClosed);
  });
}

// 'allowed', 'refused', or 'busy' while the user is asked about another site.
async function verdict(origin) {
  if (!/^https?:\/\//.test(origin)) {
    return 'refused';
  }
  const state = await Sites.state(origin);
  if (state !== undefined) {
    return state === 'allowed' ? 'allowed' : 'refused';
  }
  return ask(origin);
}

function refusalReason(origin, answer) {
  if (answer === 'busy') {
    return `${origin} cannot be asked about now: the user is being asked about another site; try again once that is answered`;
  }
  return `${origin} is not allowed to use the download control (see the Vantrel extension's options)`;
}

// Texts for the page come as {"text": ...}; a long one in slices marked "more".
function relay(port, origin) {
  let native;
  try {
    native = api.runtime.connectNative(HOST_NAME);
  } catch (error) {
    safePost(port, { type: types.CLOSED, reason: `the download control cannot start: ${error.message}` });
    port.disconnect();
    return;
  }
  let ready = false;
  let pending = '';
  native.onMessage.addListener((message) => {
    if (!ready && typeof message.version === 'string') {
      ready = true;
      safePost(port, { type: types.READY, version: message.version });
      return;
    }
    if (typeof message.text !== 'string') {
      return;
    }
    pending += message.text;
    if (message.more !== true) {
      safePost(port, { type: types.MESSAGE, text: pending });
      pending = '';
    }
  });
  native.onDisconnect.addListener((gone) => {
    const error = api.runtime.lastError?.message ?? gone?.error?.message;
    safePost(port, { type: types.CLOSED, reason: error ?? 'the download control has ended' });
    port.disconnect();
  });
  port.onMessage.addListener((message) => {
    if (message?.type === types.POST && typeof message.text === 'string') {
      native.postMessage({ post: message.text });
    }
  });
  port.onDisconnect.addListener(() => native.disconnect());
  native.postMessage({ origin });
}

api.runtime.onConnect.addListener((port) => {
  if (port.name !== channels.PAGE) {
    return;
  }
  const origin = senderOrigin(port.sender);
  let pageGone = false;
  port.onDisconnect.addListener(() => {
    pageGone = true;
  });
  verdict(origin).then((answer) => {
    if (pageGone) {
      return;
    }
    if (answer !== 'allowed') {
      safePost(port, { type: types.REFUSED, reason: refusalReason(origin, answer) });
      port.disconnect();
      return;
    }
    relay(port, origin);
  });
});
