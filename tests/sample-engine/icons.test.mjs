// The committed icon files, read the way Windows, macOS and GIO read them:
// every embedded image a square 8-bit RGBA PNG of its stated size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const read = (name) => fs.readFileSync(path.join(repo, name));
const sizes = [16, 24, 32, 48, 64, 128, 256];

// Width, height, bit depth and colour type from a PNG's IHDR chunk.
function pngHeader(data, what) {
  assert.ok(data.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), `${what}: PNG signature`);
  assert.equal(data.toString('latin1', 12, 16), 'IHDR', `${what}: IHDR first`);
  return { width: data.readUInt32BE(16), height: data.readUInt32BE(20), depth: data[24], colourType: data[25] };
}

function assertRgbaSquare(data, size, what) {
  assert.deepEqual(pngHeader(data, what), { width: size, height: size, depth: 8, colourType: 6 }, what);
}

test('the embedded PNGs and the packaging PNGs have their sizes, with alpha', () => {
  for (const size of sizes) assertRgbaSquare(read(`resources/icons/${size}.png`), size, `${size}.png`);
  const packaging = [['icons/32x32.png', 32], ['icons/128x128.png', 128], ['icons/128x128@2x.png', 256]];
  for (const [file, size] of packaging) {
    assert.ok(read(file).equals(read(`resources/icons/${size}.png`)), `${file} is the ${size} px image`);
  }
});

test('the GResource bundle lists the seven images under their short names', () => {
  const xml = read('resources/gresource/tessaly.gresource.xml').toString('utf8');
  assert.match(xml, /<gresource prefix="\/com\/brenvik\/tessaly\/icons">/);
  const files = [...xml.matchAll(/<file alias="([^"]+)">([^<]+)<\/file>/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(files, sizes.map((s) => [`${s}.png`, `icons/${s}.png`]));
});

test('icon.ico holds the seven sizes in order, each as a PNG', () => {
  const ico = read('icons/icon.ico');
  assert.equal(ico.readUInt16LE(0), 0);
  assert.equal(ico.readUInt16LE(2), 1);
  assert.equal(ico.readUInt16LE(4), sizes.length);
  let expectedOffset = 6 + 16 * sizes.length;
  sizes.forEach((size, i) => {
    const entry = 6 + 16 * i;
    assert.equal(ico[entry], size % 256, `entry ${i} width`);
    assert.equal(ico[entry + 1], size % 256, `entry ${i} height`);
    assert.equal(ico.readUInt16LE(entry + 4), 1, `entry ${i} planes`);
    assert.equal(ico.readUInt16LE(entry + 6), 32, `entry ${i} bits per pixel`);
    const length = ico.readUInt32LE(entry + 8);
    const offset = ico.readUInt32LE(entry + 12);
    assert.equal(offset, expectedOffset, `entry ${i} offset`);
    assertRgbaSquare(ico.subarray(offset, offset + length), size, `ico entry ${i}`);
    expectedOffset += length;
  });
  assert.equal(expectedOffset, ico.length);
});

test('icon.icns is a well-formed container of PNG entries of the sizes their types name', () => {
  const icns = read('icons/icon.icns');
  assert.equal(icns.toString('latin1', 0, 4), 'icns');
  assert.equal(icns.readUInt32BE(4), icns.length);
  const typeSizes = { icp4: 16, icp5: 32, icp6: 64, ic07: 128, ic08: 256, ic09: 512, ic11: 32, ic12: 64, ic13: 256, ic14: 512 };
  const seen = [];
  for (let at = 8; at < icns.length;) {
    const type = icns.toString('latin1', at, at + 4);
    const length = icns.readUInt32BE(at + 4);
    assert.ok(length > 8 && at + length <= icns.length, `${type} length`);
    assert.ok(type in typeSizes, `known type ${type}`);
    assertRgbaSquare(icns.subarray(at + 8, at + length), typeSizes[type], type);
    seen.push(type);
    at += length;
  }
  assert.ok(['icp4', 'icp5', 'ic07', 'ic08'].every((t) => seen.includes(t)), seen.join(' '));
});
