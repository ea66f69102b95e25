// Page ids of the interface and the server pages' order.

export const SERVER_PAGES = Object.freeze([
  'dashboard',
  'sites',
  'database',
  'security',
  'logs',
  'processes',
  'schedule',
  'backups',
  'settings',
]);

export function isServerPage(page) {
  return SERVER_PAGES.includes(page);
}
