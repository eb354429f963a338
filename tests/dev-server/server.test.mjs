// The dev server when its port is taken: with --wait-port it waits for the
// port and then serves; without, it gives up at once with the reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const server = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tools/dev-server/server.mjs');

// Holds a free loopback port until released.
function holdPort() {
  return new Promise((resolve) => {
    const blocker = net.createServer().listen(0, '127.0.0.1', () => {
      resolve({ port: blocker.address().port, release: () => new Promise((done) => blocker.close(done)) });
    });
  });
}

function start(port, ...extra) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly dev server test '));
  fs.writeFileSync(path.join(root, 'index.html'), 'hello');
  const child = spawn(process.execPath, [server, '--root', root, '--port', String(port), ...extra]);
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => { output.stdout += chunk; });
  child.stderr.on('data', (chunk) => { output.stderr += chunk; });
  let ended = false;
  const exited = new Promise((resolve) => child.on('exit', (code) => {
    ended = true;
    fs.rmSync(root, { recursive: true, force: true });
    resolve(code);
  }));
  // Resolves once the output satisfies the predicate; fails if the server ends first.
  const until = (predicate) => new Promise((resolve, reject) => {
    const poll = setInterval(() => {
      if (predicate(output)) {
        clearInterval(poll);
        resolve();
      } else if (ended) {
        clearInterval(poll);
        reject(new Error(`the server ended: ${JSON.stringify(output)}`));
      }
    }, 20);
  });
  return { child, output, exited, until };
}

test('a taken port without --wait-port: exit status 1 and the reason on standard error', { timeout: 30000 }, async () => {
  const held = await holdPort();
  const run = start(held.port);
  assert.equal(await run.exited, 1);
  await held.release();
  assert.equal(run.output.stdout, '');
  assert.match(run.output.stderr, new RegExp(`^dev server: 127\\.0\\.0\\.1:${held.port}: .*EADDRINUSE`));
});

test('--redirect answers its path with a 302 to its URL, other paths as before', { timeout: 30000 }, async () => {
  const held = await holdPort();
  await held.release();
  const run = start(held.port, '--redirect', '/away=https://example.com/x?y=1');
  await run.until((output) => output.stdout !== '');
  const away = await fetch(`http://127.0.0.1:${held.port}/away?q=2`, { redirect: 'manual' });
  assert.equal(away.status, 302);
  assert.equal(away.headers.get('location'), 'https://example.com/x?y=1');
  const page = await fetch(`http://127.0.0.1:${held.port}/`, { redirect: 'manual' });
  assert.equal(await page.text(), 'hello');
  run.child.kill();
  await run.exited;
});

test('--wait-port waits for a taken port, then serves on it', { timeout: 30000 }, async () => {
  const held = await holdPort();
  const run = start(held.port, '--wait-port', '20');
  await run.until((output) => output.stderr.includes('in use'));
  assert.equal(run.output.stdout, '', 'listening while the port is still held');
  assert.equal(run.output.stderr,
               `dev server: port ${held.port} is in use; waiting up to 20 s for it to be free\n`);
  await held.release();
  await run.until((output) => output.stdout !== '');
  assert.equal(run.output.stdout, `listening on ${held.port}\n`);
  const page = await fetch(`http://127.0.0.1:${held.port}/`);
  assert.equal(await page.text(), 'hello');
  run.child.kill();
  await run.exited;
});

test('--wait-port gives up when the port stays taken', { timeout: 30000 }, async () => {
  const held = await holdPort();
  const started = Date.now();
  const run = start(held.port, '--wait-port', '1');
  assert.equal(await run.exited, 1);
  await held.release();
  assert.ok(Date.now() - started >= 1000, 'gave up before the time was over');
  assert.equal(run.output.stdout, '');
  assert.match(run.output.stderr, /EADDRINUSE/);
});
