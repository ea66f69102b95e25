// A small static server for the built interface: the same lookup fallbacks and
// the same Content-Security-Policy header as the program's own asset scheme,
// so a policy violation of the page shows up in the browser tests.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync, readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

// Where `npm run build` writes the interface (npm test builds it first).
export const DIST = fileURLToPath(new URL('../../dist', import.meta.url));

export const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "font-src 'self'; connect-src 'self'; worker-src 'self' blob:; frame-src 'self'; " +
  "object-src 'none'; form-action 'self'; base-uri 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Inline scripts of a page (those without src), exactly as written.
export function inlineScripts(html) {
  const found = [];
  const re = /<script(\s[^>]*)?>([\s\S]*?)<\/script>/g;
  for (let m; (m = re.exec(html));) {
    if (!/\ssrc=/.test(m[1] ?? '')) found.push(m[2]);
  }
  return found;
}

export function scriptHash(text) {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

export function policyFor(html) {
  const hashes = inlineScripts(html).map(scriptHash).join(' ');
  return POLICY.replace("script-src 'self'", `script-src 'self' ${hashes}`);
}

export async function startServer(root = DIST) {
  if (!existsSync(join(root, 'index.html'))) {
    throw new Error(`no built interface in ${root}: run "npm run build" first`);
  }
  const shell = readFileSync(join(root, 'index.html'), 'utf8');
  const policy = policyFor(shell);
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const candidates = [path, `${path}.html`, `${path}/index.html`, '/index.html'];
    for (const candidate of candidates) {
      const file = normalize(join(root, candidate));
      if (!file.startsWith(root) || candidate.endsWith('/')) continue;
      try {
        const body = await readFile(file);
        const type = TYPES[extname(file)] ?? 'application/octet-stream';
        const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
        if (type.startsWith('text/html')) headers['Content-Security-Policy'] = policy;
        res.writeHead(200, headers);
        res.end(body);
        return;
      } catch {
        // next candidate
      }
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
