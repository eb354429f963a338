#!/usr/bin/env node
// A dependency-free static server for the web UI during development and tests.
//
//   node tools/dev-server/server.mjs --root DIR [--port 1430] [--report FILE]
//                                    [--wait-port SECONDS] [--redirect PATH=URL ...]
//
// Serves DIR on localhost (127.0.0.1 and ::1) at the given port; "/" is
// index.html. With --report, a POST to /__report appends its body and a line
// break to FILE, so a test page can hand results to the test that drives it.
// Each --redirect answers a GET or HEAD of PATH (the query aside) with a 302
// to URL, as a development server's proxy or rewrite rule may.
// Prints "listening on PORT" on standard output once every address is bound.
// With --wait-port, a port that something else holds is tried again for up to
// that many seconds (a previous run may still be stopping) before giving up;
// a failure to listen is one line on standard error and exit status 1.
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
const redirects = new Map();
process.argv.forEach((value, i) => {
  if (value !== '--redirect' || i + 1 >= process.argv.length) return;
  const rule = process.argv[i + 1];
  const equals = rule.indexOf('=');
  if (equals > 0) redirects.set(rule.slice(0, equals), rule.slice(equals + 1));
});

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
  const target = redirects.get(new URL(request.url, 'http://localhost').pathname);
  if (target !== undefined) {
    response.writeHead(302, { Location: target, 'Cache-Control': 'no-store' }).end();
    return;
  }
  serveFile(request, response);
}

const hosts = ['127.0.0.1', '::1'];

// Binds every host or none: on a failure the hosts already bound are released,
// so two servers starting together cannot each keep half of the port.
function listenAll() {
  return new Promise((resolve, reject) => {
    const bound = [];
    let pending = hosts.length;
    let failed = null;
    const settleOne = () => {
      if (--pending > 0) return;
      if (failed === null) {
        resolve();
        return;
      }
      let open = bound.length;
      if (open === 0) reject(failed);
      for (const server of bound) server.close(() => { if (--open === 0) reject(failed); });
    };
    for (const host of hosts) {
      const server = createServer(handle);
      server.once('error', (error) => {
        // A machine without IPv6 loopback still serves on 127.0.0.1.
        if (!(host === '::1' && error.code === 'EADDRNOTAVAIL')) {
          failed ??= Object.assign(error, { host });
        }
        settleOne();
      });
      server.listen(port, host, () => {
        bound.push(server);
        settleOne();
      });
    }
  });
}

const waitSeconds = Number(option('--wait-port', '0'));
const deadline = Date.now() + waitSeconds * 1000;
let toldWaiting = false;
for (;;) {
  try {
    await listenAll();
    console.log(`listening on ${port}`);
    break;
  } catch (error) {
    if (error.code !== 'EADDRINUSE' || Date.now() >= deadline) {
      console.error(`dev server: ${error.host}:${port}: ${error.message}`);
      process.exit(1);
    }
    if (!toldWaiting) {
      console.error(`dev server: port ${port} is in use; waiting up to ${waitSeconds} s for it to be free`);
      toldWaiting = true;
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}
