// The fleet as the frame knows it: the profile list, the active profile and
// the status map, with the operations that read and poll them. At start it
// reads the lists, then polls every server (which reads them again), and it
// keeps the map up to date from the "fleet-status" events.
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { api, listen } from '../api.js';
import { errorText } from '../shared/index.js';
import { statusBatcher, statusMapOf, withStatus } from './statuses.js';

// Every failure of these calls is told through `showToast` as a "bad" toast
// and keeps what was known before.
export function useFleet(showToast) {
  const [profiles, setProfiles] = useState([]);
  const [active, setActiveProfile] = useState(null);
  const [statuses, setStatuses] = useState({});

  const statusEvents = useMemo(() => statusBatcher(setStatuses), []);
  const replaceStatuses = useCallback(
    (list) => {
      statusEvents.flush();
      setStatuses(statusMapOf(list));
    },
    [statusEvents],
  );

  const reload = useCallback(async () => {
    try {
      const [list, act, stats] = await Promise.all([
        api.listProfiles(),
        api.getActive(),
        api.fleetStatuses(),
      ]);
      setProfiles(Array.isArray(list) ? list : []);
      setActiveProfile(act ?? null);
      replaceStatuses(stats);
    } catch (e) {
      showToast(errorText(e), 'bad');
    }
  }, [replaceStatuses, showToast]);

  const pollAll = useCallback(async () => {
    try {
      replaceStatuses(await api.pollFleet());
    } catch (e) {
      showToast(errorText(e), 'bad');
      return;
    }
    await reload();
  }, [reload, replaceStatuses, showToast]);

  // The reply becomes the profile's status; a failed poll is ignored.
  const pollOne = useCallback(
    (id) =>
      api.pollProfile(id).then(
        (status) => {
          statusEvents.flush();
          setStatuses((m) => withStatus(m, id, status));
        },
        () => {},
      ),
    [statusEvents],
  );

  // Makes the profile the active one and polls it without waiting; resolves
  // to true once it is active.
  const openProfile = useCallback(
    async (id) => {
      try {
        await api.setActive(id);
        setActiveProfile((await api.getActive()) ?? null);
      } catch (e) {
        showToast(errorText(e), 'bad');
        return false;
      }
      pollOne(id);
      return true;
    },
    [pollOne, showToast],
  );

  useEffect(() => {
    let unsubscribe = null;
    let gone = false;
    listen('fleet-status', (event) => statusEvents.add(event?.payload)).then(
      (stop) => {
        if (gone) stop();
        else unsubscribe = stop;
      },
      (e) => showToast(errorText(e), 'bad'),
    );
    reload().then(pollAll);
    return () => {
      gone = true;
      unsubscribe?.();
      statusEvents.cancel();
    };
  }, [pollAll, reload, showToast, statusEvents]);

  return { profiles, active, statuses, reload, pollAll, pollOne, openProfile };
}
