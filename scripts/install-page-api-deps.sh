#!/usr/bin/env bash
# Installs the page API package's development dependencies (TypeScript, for
# its type check) from the npm registry, exactly as its lock file names them
# (`npm ci`). Skipped when node_modules already holds what this lock file
# installed. The only step of the tests that uses npm's network.
set -euo pipefail
cd "$(dirname "$0")/../packages/page-api"

stamp=node_modules/.installed-from-lock
lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$lock_hash" ]; then
  exit 0
fi
echo "installing the page API package's dependencies (npm ci)"
npm ci --no-audit --no-fund --no-update-notifier
echo "$lock_hash" > "$stamp"
