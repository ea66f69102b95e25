// The command wrapper: the one module that talks to the shell's bridge
// (window.__TORVEK__). Every method returns a promise of the command's JSON
// reply; a failed command rejects with the backend's error text.

function bridge() {
  const b = globalThis.__TORVEK__;
  if (!b) throw new Error('데스크탑 브리지를 찾을 수 없습니다');
  return b;
}

// Keys whose value is undefined are left out of the arguments sent.
function defined(record) {
  const out = {};
  for (const [key, value] of Object.entries(record)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

function invoke(cmd, args = {}) {
  try {
    return bridge().invoke(cmd, defined(args));
  } catch (e) {
    return Promise.reject(e);
  }
}

// The page side of a progress channel: hands the backend's messages to its
// handler exactly once each, in the order they were sent, whatever order
// they arrive in, and releases its callback after the last one.
export class IpcChannel {
  #next = 0;
  #early = new Map();
  #end = null;
  #closed = false;

  constructor(onMessage) {
    this.onmessage = onMessage ?? (() => {});
    this.id = bridge().registerCallback((delivery) => this.receive(delivery));
    this.ref = bridge().channelRef(this.id);
  }

  receive(delivery) {
    if (this.#closed || delivery === null || typeof delivery !== 'object') return;
    const index = Number(delivery.index);
    if (!Number.isInteger(index) || index < this.#next) return;
    if (delivery.end) {
      if (index === this.#next) this.close();
      else this.#end = index;
      return;
    }
    if (index !== this.#next) {
      this.#early.set(index, delivery.message);
      return;
    }
    this.#hand(delivery.message);
    while (!this.#closed && this.#early.has(this.#next)) {
      const message = this.#early.get(this.#next);
      this.#early.delete(this.#next);
      this.#hand(message);
    }
    if (this.#next === this.#end) this.close();
  }

  #hand(message) {
    this.#next += 1;
    this.onmessage(message);
  }

  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#early.clear();
    bridge().unregisterCallback(this.id);
  }

  toJSON() {
    return this.ref;
  }
}

// Event subscriptions: subscription id -> the page callback it delivers to.
const subscriptions = new Map();

// Subscribes `handler` to `event`; resolves to the unsubscribe function.
// Each delivery is an object {event, id, payload}.
export async function listen(event, handler) {
  const b = bridge();
  const callbackId = b.registerCallback(handler);
  let eventId;
  try {
    eventId = await b.invoke('event|listen', { event, target: 'any', handler: callbackId });
  } catch (e) {
    b.unregisterCallback(callbackId);
    throw e;
  }
  subscriptions.set(eventId, callbackId);
  return () => unlisten(event, eventId);
}

export function unlisten(event, eventId) {
  const callbackId = subscriptions.get(eventId);
  if (callbackId !== undefined) {
    subscriptions.delete(eventId);
    bridge().unregisterCallback(callbackId);
  }
  return invoke('event|unlisten', { event, eventId });
}

export const api = {
  listProfiles: () => invoke('list_profiles'),
  getActive: () => invoke('get_active_profile'),
  setActive: (id) => invoke('set_active_profile', { id }),
  upsertProfile: (args) => invoke('upsert_profile', { args: defined(args) }),
  deleteProfile: (id) => invoke('delete_profile', { id }),
  probeServerCert: (host, port) => invoke('probe_server_cert', { host, port }),
  testConnection: (args) => invoke('test_profile_connection', { args: defined(args) }),
  fleetStatuses: () => invoke('fleet_statuses'),
  pollFleet: () => invoke('poll_fleet'),
  pollProfile: (id) => invoke('poll_profile', { id }),
  rpcCall: (profileId, domain, op, args = {}, options = {}) =>
    invoke('rpc_call', {
      call: defined({ profileId, domain, op, args, timeoutSecs: options?.timeoutSecs }),
    }),
  bulkWhitelistAdd: (profileIds, ip, note) =>
    invoke('bulk_whitelist_add', { args: defined({ profileIds, ip, note }) }),
  downloadBackup(profileId, backupId, onProgress) {
    let channel;
    try {
      channel = new IpcChannel(onProgress);
    } catch (e) {
      return Promise.reject(e);
    }
    return invoke('download_backup', {
      args: { profileId, backupId },
      onProgress: channel.ref,
    }).catch((e) => {
      // A refused call may never open the backend's side of the channel, so
      // no end marker would come; every message was delivered before the reply.
      channel.close();
      throw e;
    });
  },
};
