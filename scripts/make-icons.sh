#!/usr/bin/env bash
# Renders the application icon from resources/tessaly.svg into every file the
# build and the packaging use, and packs the Windows and macOS icon files:
#
#   resources/icons/{16,24,32,48,64,128,256}.png   embedded in the binary
#   icons/32x32.png, icons/128x128.png, icons/128x128@2x.png
#   icons/icon.ico    the seven sizes, each entry a PNG
#   icons/icon.icns   PNG entries from 16 to 512 px
#
# The results are committed: the build never runs this script. Needs
# rsvg-convert (librsvg2-bin) and node.
set -euo pipefail
cd "$(dirname "$0")/.."

svg=resources/tessaly.svg
sizes=(16 24 32 48 64 128 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # size output
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio --format png "$svg" -o "$2"
}

mkdir -p resources/icons icons
for size in "${sizes[@]}"; do
  render "$size" "resources/icons/$size.png"
done
render 512 "$work/512.png"

cp resources/icons/32.png icons/32x32.png
cp resources/icons/128.png icons/128x128.png
cp resources/icons/256.png icons/128x128@2x.png

node - "$work/512.png" <<'EOF'
// Packs the rendered PNGs into icons/icon.ico and icons/icon.icns.
const fs = require('node:fs');

const png = (size) => fs.readFileSync(size === 512 ? process.argv[2] : `resources/icons/${size}.png`);

// ICO: a 6-byte header, one 16-byte directory entry per image, then the
// images. A PNG entry keeps its own header; the directory still says 32 bpp.
function ico(sizes) {
  const images = sizes.map(png);
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);  // type: icon
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach((data, i) => {
    const entry = 6 + 16 * i;
    const side = sizes[i] >= 256 ? 0 : sizes[i];  // 0 means 256
    header.writeUInt8(side, entry);
    header.writeUInt8(side, entry + 1);
    header.writeUInt8(0, entry + 2);  // no palette
    header.writeUInt8(0, entry + 3);
    header.writeUInt16LE(1, entry + 4);  // planes
    header.writeUInt16LE(32, entry + 6);  // bits per pixel
    header.writeUInt32LE(data.length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += data.length;
  });
  return Buffer.concat([header, ...images]);
}

// ICNS: big-endian "icns" + total length, then typed chunks, each with its
// 8-byte header counted in its length. These types all hold PNG data.
function icns(entries) {
  const chunks = entries.map(([type, size]) => {
    const data = png(size);
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([head, data]);
  });
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(8 + chunks.reduce((n, c) => n + c.length, 0), 4);
  return Buffer.concat([head, ...chunks]);
}

fs.writeFileSync('icons/icon.ico', ico([16, 24, 32, 48, 64, 128, 256]));
fs.writeFileSync('icons/icon.icns', icns([
  ['icp4', 16], ['icp5', 32], ['icp6', 64], ['ic07', 128], ['ic08', 256], ['ic09', 512],
  ['ic11', 32], ['ic12', 64], ['ic13', 256], ['ic14', 512],
]));
EOF

echo "icons written: resources/icons/ and icons/"
