// A stand-in engine bundle for bench/data_path.sh: `scan FILE --json` writes
// FILE to standard output as fast as node can, and exits once every byte is
// out (nothing calls process.exit, so a pipe is never cut short).
// `scan reuse:N --json` writes N MiB from one buffer written again and
// again, as an engine that never holds its whole report would.
'use strict';
const fs = require('fs');

const [command, file] = process.argv.slice(2);
const line = Buffer.from('{"file":"src/caf\u00e9.js","line":42,"rule":"no-eval","text":"eval(x)"},\n');
if (command !== 'scan') {
  process.stderr.write(`report_bundle: only scan is known, not ${command}\n`);
  process.exitCode = 2;
} else if (file.startsWith('reuse:')) {
  // Whole lines, the rest spaces: valid UTF-8 however the blocks follow.
  const block = Buffer.alloc(1 << 20, ' ');
  for (let at = 0; at + line.length <= block.length; at += line.length) line.copy(block, at);
  let left = Number(file.slice('reuse:'.length));
  const more = () => {
    while (left > 0) {
      left -= 1;
      if (!process.stdout.write(block)) return process.stdout.once('drain', more);
    }
  };
  more();
} else {
  process.stdout.write(fs.readFileSync(file));
}
