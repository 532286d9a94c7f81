// A small client of Firefox's Marionette protocol: messages are "<length>:<JSON>" over TCP;
// a command is [0, id, name, params], its answer [1, id, error, result].
import net from 'node:net';

export class Marionette {
  static async connect(port, timeout = 60000) {
    const end = Date.now() + timeout;
    for (;;) {
      try {
        return await new Promise((resolve, reject) => {
          const socket = net.connect(port, '127.0.0.1');
          const client = new Marionette(socket);
          client.hello = resolve.bind(null, client);
          socket.once('error', reject);
        });
      } catch (error) {
        if (Date.now() > end) {
          throw new Error(`Marionette did not answer on port ${port}: ${error.message}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    }
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.pending = new Map();
    this.nextId = 1;
    socket.on('data', (data) => this.onData(data));
    socket.on('close', () => {
      for (const { reject } of this.pending.values()) {
        reject(new Error('Marionette connection closed'));
      }
      this.pending.clear();
    });
  }

  onData(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    for (;;) {
      const colon = this.buffer.indexOf(':');
      if (colon < 0) {
        return;
      }
      const length = Number(this.buffer.subarray(0, colon).toString());
      if (this.buffer.length < colon + 1 + length) {
        return;
      }
      const message = JSON.parse(this.buffer.subarray(colon + 1, colon + 1 + length).toString());
      this.buffer = this.buffer.subarray(colon + 1 + length);
      this.dispatch(message);
    }
  }

  dispatch(message) {
    if (!Array.isArray(message)) {
      this.hello?.();
      this.hello = null;
      return;
    }
    const [, id, error, result] = message;
    const waiting = this.pending.get(id);
    this.pending.delete(id);
    if (error) {
      waiting?.reject(new Error(`${error.error}: ${error.message}`));
    } else {
      waiting?.resolve(result?.value !== undefined ? result.value : result);
    }
  }

  command(name, params = {}) {
    const id = this.nextId++;
    const text = JSON.stringify([0, id, name, params]);
    this.socket.write(`${Buffer.byteLength(text)}:${text}`);
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  // Runs `script` in the page; it finishes by calling its last argument.
  executeAsync(script, args = []) {
    return this.command('WebDriver:ExecuteAsyncScript', { script, args });
  }

  close() {
    this.socket.destroy();
  }
}
