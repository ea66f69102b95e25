// The scheduled jobs from the reply of cron.list: "items", else "tasks",
// else the reply itself when it is a list.
import { isRecord } from '../../shared/values.js';

export function cronItems(reply) {
  if (Array.isArray(reply?.items)) return reply.items;
  if (Array.isArray(reply?.tasks)) return reply.tasks;
  return Array.isArray(reply) ? reply : [];
}

export function cronJobs(reply) {
  return cronItems(reply).filter(isRecord);
}
