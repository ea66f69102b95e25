// A small WebDriver client for WebKitWebDriver: it starts the driver, which
// starts the program under test with automation enabled, and drives the
// program's one web view.
//
//   const session = await WebDriverSession.start({ binary, args, env });
//   await session.navigate('torvek://app/');
//   const button = await session.find('#send');
//   await session.click(button);
//   await session.type(await session.find('#text'), '안녕');
//   const title = await session.execute('return document.title');
//   const reply = await session.executeAsync(
//     'const done = arguments[arguments.length - 1]; window.__TORVEK__.invoke("echo").then(done)');
//   await session.screenshot('/tmp/window.png');
//   await session.end();
//
// Scripts run in the page; their arguments and results are JSON values (an
// element found by find() may be passed as an argument). Failed commands
// throw WebDriverError with the driver's error code and message.
import { spawn } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(command, status, error, message) {
    super(`${command}: ${error || status}: ${message || ''}`);
    this.code = error;
    this.status = status;
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Polls `probe` until it returns a truthy value or `timeoutMs` passes.
export async function waitFor(
  probe,
  { timeoutMs = 10000, intervalMs = 50, what = 'condition' } = {},
) {
  const limit = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > limit) {
      throw new Error(
        `timed out waiting for ${what}` + (last instanceof Error ? `: ${last.message}` : ''),
      );
    }
    await sleep(intervalMs);
  }
}

export class WebDriverSession {
  // Starts WebKitWebDriver and a session on `binary` (started with `args`
  // and, besides the driver's own environment, `env`).
  static async start({
    binary,
    args = [],
    env = {},
    driver = process.env.TORVEK_WEBDRIVER || '/usr/bin/WebKitWebDriver',
    // A bound for a hang: the program and its web view start in seconds, many
    // more on a busy machine.
    timeoutMs = 90000,
  }) {
    const port = await freePort();
    const child = spawn(driver, [`--port=${port}`, '--host=127.0.0.1'], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const output = [];
    child.stdout.on('data', (chunk) => output.push(chunk));
    child.stderr.on('data', (chunk) => output.push(chunk));
    const base = `http://127.0.0.1:${port}`;
    const session = new WebDriverSession(child, base, output);
    try {
      await waitFor(async () => (await fetch(`${base}/status`)).ok, {
        timeoutMs,
        what: 'the driver',
      });
      const created = await session.#request(
        'POST',
        '/session',
        {
          capabilities: {
            alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
          },
        },
        timeoutMs,
      );
      session.id = created.sessionId;
      return session;
    } catch (error) {
      session.#kill();
      error.message += `\ndriver output:\n${Buffer.concat(output).toString()}`;
      throw error;
    }
  }

  constructor(child, base, output) {
    this.child = child;
    this.base = base;
    this.output = output;
    this.id = null;
  }

  async #request(method, path, body, timeoutMs = 30000) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await response.text();
    let parsed = null;
    try {
      parsed = text ? JSON.parse(text) : null;
    } catch {
      throw new WebDriverError(`${method} ${path}`, response.status, 'bad reply', text);
    }
    const value = parsed && 'value' in parsed ? parsed.value : parsed;
    if (!response.ok) {
      throw new WebDriverError(`${method} ${path}`, response.status, value?.error, value?.message);
    }
    return value;
  }

  #session(method, path, body) {
    return this.#request(method, `/session/${this.id}${path}`, body);
  }

  #kill() {
    if (this.child.exitCode === null) this.child.kill('SIGTERM');
  }

  navigate(url) {
    return this.#session('POST', '/url', { url });
  }
  url() {
    return this.#session('GET', '/url');
  }
  title() {
    return this.#session('GET', '/title');
  }
  back() {
    return this.#session('POST', '/back', {});
  }
  refresh() {
    return this.#session('POST', '/refresh', {});
  }

  // The first element matching a CSS selector (throws "no such element").
  async find(selector) {
    const found = await this.#session('POST', '/element', {
      using: 'css selector',
      value: selector,
    });
    return new Element(found[ELEMENT]);
  }
  async findAll(selector) {
    const found = await this.#session('POST', '/elements', {
      using: 'css selector',
      value: selector,
    });
    return found.map((element) => new Element(element[ELEMENT]));
  }
  click(element) {
    return this.#session('POST', `/element/${element.id}/click`, {});
  }
  clear(element) {
    return this.#session('POST', `/element/${element.id}/clear`, {});
  }
  type(element, text) {
    return this.#session('POST', `/element/${element.id}/value`, { text: String(text) });
  }
  text(element) {
    return this.#session('GET', `/element/${element.id}/text`);
  }
  attribute(element, name) {
    return this.#session('GET', `/element/${element.id}/attribute/${name}`);
  }
  property(element, name) {
    return this.#session('GET', `/element/${element.id}/property/${name}`);
  }

  // Runs `script` (a function body) in the page with `args`; its return value.
  execute(script, args = []) {
    return this.#session('POST', '/execute/sync', { script, args: args.map(wrapElement) });
  }
  // The same for a script that ends by calling its last argument with the result.
  executeAsync(script, args = []) {
    return this.#session('POST', '/execute/async', { script, args: args.map(wrapElement) });
  }
  // Runs an async function body (may await) and returns its result, or throws
  // with the text of what it threw.
  async evaluate(body, args = []) {
    const outcome = await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
         .then((value) => done({ ok: true, value }),
               (error) => done({ ok: false, error: error instanceof Error ? error.message : error }));`,
      args,
    );
    if (!outcome.ok) {
      const error = new Error(`page script failed: ${JSON.stringify(outcome.error)}`);
      error.value = outcome.error;
      throw error;
    }
    return outcome.value;
  }

  // The window's position and size ({x, y, width, height}); setWindowRect
  // asks for a new one and returns what the window became.
  windowRect() {
    return this.#session('GET', '/window/rect');
  }
  setWindowRect(rect) {
    return this.#session('POST', '/window/rect', rect);
  }

  setTimeouts({ script, pageLoad, implicit }) {
    return this.#session('POST', '/timeouts', { script, pageLoad, implicit });
  }

  // Writes a PNG of the web view to `path`; returns the bytes.
  async screenshot(path) {
    const data = Buffer.from(await this.#session('GET', '/screenshot'), 'base64');
    if (path) await writeFile(path, data);
    return data;
  }

  // Ends the session (the driver closes the program) and stops the driver.
  async end() {
    try {
      if (this.id) await this.#request('DELETE', `/session/${this.id}`, undefined, 10000);
    } catch {
      // The program may already be gone.
    } finally {
      this.id = null;
      this.#kill();
      if (this.child.exitCode === null) {
        await Promise.race([new Promise((r) => this.child.once('exit', r)), sleep(5000)]);
      }
    }
  }

  // Everything the driver (and through it the program) printed so far.
  log() {
    return Buffer.concat(this.output).toString();
  }
}

// An element of the page, as find() returns it.
export class Element {
  constructor(id) {
    this.id = id;
  }
}

function wrapElement(value) {
  return value instanceof Element ? { [ELEMENT]: value.id } : value;
}
