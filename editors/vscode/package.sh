#!/usr/bin/env bash
# Packages the editor extension as tether51-VERSION.vsix, with dbg51, sim51 and the driver
# library of a Linux build in bin/. Not part of the test command.
#   editors/vscode/package.sh [BUILD_DIR]   (default build/linux, built here if needed)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/linux}

if [ ! -x "$build/host/dbg51/dbg51" ]; then
  (cd "$root" && cmake --preset linux >/dev/null && cmake --build --preset linux -j"${T51_JOBS:-2}" --target dbg51 sim51)
fi
rm -rf "$here/bin"
mkdir -p "$here/bin"
# dbg51 finds the driver and sim51 beside itself.
cp "$build/host/dbg51/dbg51" "$build/driver/libtether51.so" "$build/sim/monitor/sim51" "$here/bin/"

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
npx vsce package --skip-license --allow-missing-repository -o "$here/tether51-$(node -p 'require("./package.json").version').vsix"
