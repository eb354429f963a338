#!/bin/sh
# One step of the page API package's tests (tests/page-api/CMakeLists.txt):
#   check.sh generate|types|double PACKAGE
#   check.sh pack PACKAGE OUTPUT_FOLDER
set -eu
step=$1
package=$2
node=${NODE:-node}
cd "$package"

case $step in
generate)
  "$node" scripts/generate.mjs
  ;;
types)
  if [ ! -f node_modules/typescript/bin/tsc ]; then
    echo "TypeScript is not installed in $package/node_modules: run scripts/install-page-api-deps.sh" >&2
    exit 1
  fi
  "$node" node_modules/typescript/bin/tsc --version
  "$node" node_modules/typescript/bin/tsc -p example/tsconfig.json --noEmit --strict
  ;;
double)
  "$node" --test test/
  ;;
pack)
  out=$3
  rm -rf "$out"
  mkdir -p "$out/unpacked"
  # dist/ was generated before this step; the tarball takes it as it is.
  "${NPM:-npm}" pack --ignore-scripts --pack-destination "$out" >/dev/null
  tarball=$(ls "$out"/*.tgz)
  tar -xzf "$tarball" -C "$out/unpacked"
  # The tarball's types cover every operation and command api.json names, and
  # its files are the ones package.json exports.
  "$node" --input-type=module -e '
    import { readFileSync, existsSync } from "node:fs";
    const root = process.argv[1] + "/package";
    const api = JSON.parse(readFileSync(root + "/api.json", "utf8"));
    const types = readFileSync(root + "/dist/api.d.ts", "utf8");
    const missing = [...Object.keys(api.commands), ...Object.keys(api.operations), ...Object.keys(api.events)]
      .filter((name) => !types.includes(JSON.stringify(name) + ":"));
    if (missing.length > 0) throw new Error("the packed types lack " + missing.join(", "));
    const manifest = JSON.parse(readFileSync(root + "/package.json", "utf8"));
    for (const target of Object.values(manifest.exports)) {
      for (const file of typeof target === "string" ? [target] : Object.values(target)) {
        if (!existsSync(root + "/" + file)) throw new Error("the tarball lacks " + file);
      }
    }
    if (Object.keys(manifest.dependencies ?? {}).length > 0) throw new Error("runtime dependencies");
    for (const file of ["node_modules", "test", "example"]) {
      if (existsSync(root + "/" + file)) throw new Error("the tarball holds " + file);
    }
    console.log("packed: " + (Object.keys(api.commands).length + Object.keys(api.operations).length) + " calls typed");
  ' "$out/unpacked"
  ;;
*)
  echo "check.sh: unknown step $step" >&2
  exit 2
  ;;
esac
