// Lists the sites the user answered for, and removes or adds them.
'use strict';

async function render() {
  const sites = await Sites.all();
  const body = document.getElementById('sites');
  body.replaceChildren();
  for (const [origin, state] of Object.entries(sites).sort()) {
    const row = body.insertRow();
    row.insertCell().textContent = origin;
    row.insertCell().textContent = state;
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.addEventListener('click', async () => {
      await Sites.remove(origin);
      render();
    });
    row.insertCell().append(remove);
  }
  document.getElementById('empty').hidden = body.rows.length > 0;
}

document.getElementById('add').addEventListener('submit', async (event) => {
  event.preventDefault();
  const input = document.getElementById('new-origin');
  try {
    await Sites.set(new URL(input.value).origin, 'allowed');
    input.value = '';
  } catch {
    input.setCustomValidity('Not an address');
    input.reportValidity();
    return;
  }
  render();
});

render();
