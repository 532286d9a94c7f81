// Asks the user whether an unknown site may use the control, and keeps the answer.
'use strict';

const origin = new URLSearchParams(window.location.search).get('origin') ?? '';
document.getElementById('origin').textContent = origin;

async function answer(allowed) {
  await Sites.set(origin, allowed ? 'allowed' : 'refused');
  try {
    await vantrelApi.runtime.sendMessage({ type: 'site-answer', origin, allowed });
  } catch {
    // No connection waits for the answer any more; it is kept all the same.
  }
  window.close();
}

document.getElementById('allow').addEventListener('click', () => answer(true));
document.getElementById('refuse').addEventListener('click', () => answer(false));
