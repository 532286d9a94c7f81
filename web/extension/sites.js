// The sites the user has answered for, kept in the extension's storage:
// {"sites": {"https://example.org": "allowed" | "refused"}}.
'use strict';

const vantrelApi = globalThis.browser ?? globalThis.chrome;

const Sites = {
  async all() {
    const stored = await vantrelApi.storage.local.get('sites');
    return stored.sites ?? {};
  },
  async state(origin) {
    return (await Sites.all())[origin];
  },
  async set(origin, state) {
    const sites = await Sites.all();
    sites[origin] = state;
    await vantrelApi.storage.local.set({ sites });
  },
  async remove(origin) {
    const sites = await Sites.all();
    delete sites[origin];
    await vantrelApi.storage.local.set({ sites });
  },
};
