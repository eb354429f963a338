#!/usr/bin/env node
// A dependency-free static server for the web UI during development and tests.
//
//   node tools/dev-server/server.mjs --root DIR [--port 1430] [--report FILE]
//
// Serves DIR on localhost (127.0.0.1 and ::1) at the given port; "/" is
// index.html. With --report, a POST to /__report appends its body and a line
// break to FILE, so a test page can hand results to the test that drives it.
// Prints "listening on PORT" once every address is bound.
import { createServer } from 'node:http';
import { appendFileSync, readFileSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const root = resolve(option('--root', '.'));
const port = Number(option('--port', '1430'));
const report = option('--report', null);

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

function serveFile(request, response) {
  const url = new URL(request.url, 'http://localhost');
  let path = decodeURIComponent(url.pathname);
  if (path.endsWith('/')) path += 'index.html';
  const file = normalize(join(root, path));
  // Never serve anything outside the root, whatever the path says.
  if (file !== root && !file.startsWith(root + sep)) {
    response.writeHead(403).end('forbidden');
    return;
  }
  try {
    if (!statSync(file).isFile()) throw new Error('not a file');
    const body = readFileSync(file);
    response.writeHead(200, {
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    response.end(body);
  } catch {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
  }
}

function handle(request, response) {
  if (request.method === 'POST' && request.url === '/__report' && report) {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      appendFileSync(report, Buffer.concat(chunks).toString('utf8') + '\n');
      response.writeHead(204).end();
    });
    return;
  }
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405).end();
    return;
  }
  serveFile(request, response);
}

const hosts = ['127.0.0.1', '::1'];
let bound = 0;
for (const host of hosts) {
  const server = createServer(handle);
  server.on('error', (error) => {
    // A machine without IPv6 loopback still serves on 127.0.0.1.
    if (host === '::1' && error.code === 'EADDRNOTAVAIL') {
      if (++bound === hosts.length) console.log(`listening on ${port}`);
      return;
    }
    console.error(`dev server: ${host}:${port}: ${error.message}`);
    process.exit(1);
  });
  server.listen(port, host, () => {
    if (++bound === hosts.length) console.log(`listening on ${port}`);
  });
}
