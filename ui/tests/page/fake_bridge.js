// The scripted stand-in for the shell's bridge, installed into the page before
// its own script runs. It offers the same frozen window.__TORVEK__ as the
// shell, records every command the page sends and answers as the test says.
//
// Runs inside the page: it must not use anything from its module. The unit
// tests install it on an object of their own (`target`).
export function installFakeBridge(script, target = globalThis) {
  const calls = [];
  const callbacks = new Map();
  const listeners = [];
  const held = [];
  const replies = new Map(Object.entries(script.replies ?? {}));
  let nextCallback = 1;
  let nextEvent = 1;

  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  // An rpc_call is answered by the steps under "rpc_call:<domain>.<op>" when
  // the test gives them, else by those under "rpc_call".
  function routeOf(cmd, args) {
    const call = args?.call;
    return cmd === 'rpc_call' && call ? `rpc_call:${call.domain}.${call.op}` : cmd;
  }

  function nextStep(cmd) {
    const steps = replies.get(cmd);
    if (steps === undefined) return undefined;
    if (!Array.isArray(steps)) return steps;
    // A list answers successive calls in turn; its last step answers the rest.
    return steps.length > 1 ? steps.shift() : steps[0];
  }

  function settle(step, resolve, reject) {
    if ('reject' in step) reject(clone(step.reject));
    else resolve(clone(step.reply ?? null));
  }

  function builtin(cmd, args) {
    if (cmd === 'event|listen') {
      const eventId = nextEvent++;
      listeners.push({ eventId, event: args.event, handler: args.handler });
      return { reply: eventId };
    }
    if (cmd === 'event|unlisten') {
      const at = listeners.findIndex((l) => l.eventId === args.eventId && l.event === args.event);
      if (at >= 0) listeners.splice(at, 1);
      return { reply: null };
    }
    return { reject: `Command ${cmd} not found` };
  }

  const bridge = {
    invoke(cmd, args = {}) {
      const json = JSON.stringify(args);
      calls.push({ cmd, args: JSON.parse(json), json, at: performance.now() });
      return new Promise((resolve, reject) => {
        const route = routeOf(cmd, args);
        const step =
          (route !== cmd ? nextStep(route) : undefined) ??
          nextStep(cmd) ??
          builtin(cmd, JSON.parse(json));
        if (step.hold) {
          held.push({ cmd, route, resolve, reject });
        } else if (step.delay) {
          setTimeout(() => settle(step, resolve, reject), step.delay);
        } else {
          settle(step, resolve, reject);
        }
      });
    },
    registerCallback(fn, once = false) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    channelRef(id) {
      return `__CHANNEL__:${id}`;
    },
  };

  function call(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return false;
    if (entry.once) callbacks.delete(id);
    entry.fn(value);
    return true;
  }

  target.__fake = {
    calls,
    commands: () => calls.map((c) => c.cmd),
    setReply(cmd, steps) {
      replies.set(cmd, steps);
    },
    heldCount: (cmd) => held.filter((h) => h.cmd === cmd || h.route === cmd).length,
    // Answers the oldest held call of cmd (or of an rpc route) with a step ({reply} or {reject}).
    release(cmd, step) {
      const at = held.findIndex((h) => h.cmd === cmd || h.route === cmd);
      if (at < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = held.splice(at, 1);
      settle(step, h.resolve, h.reject);
    },
    emit(event, payload) {
      for (const l of listeners.filter((x) => x.event === event)) {
        call(l.handler, { event, id: l.eventId, payload: clone(payload) });
      }
    },
    listenerCount: (event) => listeners.filter((l) => l.event === event).length,
    callbackCount: () => callbacks.size,
    deliver(channel, value) {
      return call(Number(String(channel).split(':')[1]), clone(value));
    },
  };

  Object.defineProperty(target, '__TORVEK__', {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
  });
}
