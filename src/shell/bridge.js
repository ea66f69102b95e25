// The shell's bridge, injected into every page of the shell's own origin
// before the page's scripts run. It offers window.__TORVEK__ (frozen):
//   invoke(cmd, args = {})          -> Promise of the command's JSON reply
//   registerCallback(fn, once)      -> numeric callback id
//   unregisterCallback(id)
//   channelRef(id)                  -> the channel reference text for arguments
// The shell answers only through window.__TORVEK_IPC__.deliver(text), whose
// text is a JSON envelope: it is parsed as data and never evaluated.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__TORVEK__')) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.torvek;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  const callbacks = new Map();
  const pending = new Map();
  let nextCallback = 1;
  let nextCall = 1;

  function registerCallback(fn, once = false) {
    if (typeof fn !== 'function') throw new TypeError('callback must be a function');
    const id = nextCallback++;
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function channelRef(id) {
    return '__TORVEK_CHANNEL__:' + id;
  }

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string') {
        reject('the command name must be a text');
        return;
      }
      if (args === null || typeof args !== 'object' || Array.isArray(args)) {
        reject('the arguments of command ' + cmd + ' must be an object');
        return;
      }
      let text;
      try {
        text = stringify(args);
      } catch (error) {
        reject('the arguments of command ' + cmd + ' cannot be sent: ' + String(error));
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      try {
        post(stringify({ id, cmd, args: text }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function deliver(text) {
    let envelope;
    try {
      envelope = parse(text);
    } catch (error) {
      return;
    }
    if (envelope === null || typeof envelope !== 'object') return;
    if (envelope.kind === 'reply') {
      const call = pending.get(envelope.id);
      if (!call) return;
      pending.delete(envelope.id);
      if (envelope.ok === true) call.resolve(envelope.value);
      else call.reject(envelope.value);
    } else if (envelope.kind === 'callback') {
      const callback = callbacks.get(envelope.id);
      if (!callback) return;
      if (callback.once) callbacks.delete(envelope.id);
      try {
        callback.fn(envelope.payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  const define = (name, value) => Object.defineProperty(window, name, {
    value: Object.freeze(value), writable: false, configurable: false, enumerable: false,
  });
  define('__TORVEK__', { invoke, registerCallback, unregisterCallback, channelRef });
  define('__TORVEK_IPC__', { deliver });
})();
