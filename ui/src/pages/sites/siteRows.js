// The sites page's rows from the reply of site.list.
import { asNumber, asText, isRecord } from '../../shared/values.js';

// "domain" or "domain:port"; port 80 and a missing port are not shown.
export function domainText(entry) {
  const domain = asText(entry?.domain);
  const port = entry?.port;
  const shown = port !== undefined && port !== null && port !== '' && Number(port) !== 80;
  return shown ? `${domain}:${port}` : domain;
}

export function siteRow(entry) {
  const site = isRecord(entry?.site) ? entry.site : {};
  const domains = Array.isArray(entry?.domains) ? entry.domains : [];
  return {
    id: asNumber(site.id),
    name: asText(site.name),
    path: asText(site.path),
    php_version: asText(site.php_version),
    status: asNumber(site.status),
    domains: domains
      .map(domainText)
      .filter((d) => d !== '')
      .join(', '),
  };
}

export function siteRows(reply) {
  return Array.isArray(reply) ? reply.map(siteRow) : [];
}
