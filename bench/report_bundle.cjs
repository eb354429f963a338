// A stand-in engine bundle for bench/data_path.sh: `scan FILE --json` writes
// FILE to standard output as fast as node can, and exits once every byte is
// out (nothing calls process.exit, so a pipe is never cut short).
'use strict';
const fs = require('fs');

const [command, file] = process.argv.slice(2);
if (command !== 'scan') {
  process.stderr.write(`report_bundle: only scan is known, not ${command}\n`);
  process.exitCode = 2;
} else {
  process.stdout.write(fs.readFileSync(file));
}
