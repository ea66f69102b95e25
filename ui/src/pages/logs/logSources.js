// log.sources, which lists a server's software logs and sites at once, with
// the read that stands in for it on a server without it. The software and
// site tabs fall back on different failures, so each names its own rule.
import { api } from '../../api.js';
import { errorText } from '../../shared/format.js';

// Reads log.sources and gives what `take(reply)` makes of the reply; when
// `take` gives undefined (the reply lacks what the tab needs), or when
// log.sources fails with a text for which `fallsBackOn(text)` holds, gives
// what `fallback()` reads instead. Any other failure of log.sources, and any
// failure of `fallback()`, rejects.
export async function readLogSources(profileId, { take, fallsBackOn, fallback }) {
  let reply;
  try {
    reply = await api.rpcCall(profileId, 'log', 'sources', {});
  } catch (e) {
    if (!fallsBackOn(errorText(e))) throw e;
    return fallback();
  }
  const taken = take(reply);
  return taken === undefined ? fallback() : taken;
}
