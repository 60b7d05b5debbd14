#!/usr/bin/env bash
# Packages the editor extension as BUILD_DIR/editors/tether51-VERSION.vsix: this folder's
# manifest and README, with bin/ holding the build's dbg51, sim51 and driver library
# (stripped, from its install rules), the licences that go with them, and the version of
# the build (project() in CMakeLists.txt).
#   editors/vscode/package.sh [BUILD_DIR]   (default build/linux, built here if needed)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/linux}

if [ ! -x "$build/host/dbg51/dbg51" ]; then
  (cd "$root" && cmake --preset linux >/dev/null && cmake --build --preset linux -j"${T51_JOBS:-2}" --target dbg51 sim51)
fi
build=$(cd "$build" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }

# vsce at the version of package-lock.json; installed again only when the lock changes.
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.package-lock.json.installed" 2>/dev/null; then
  (cd "$here" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$here/node_modules/.package-lock.json.installed"
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/install" --component tools --strip >/dev/null
ext=$stage/extension
mkdir -p "$ext/bin"
cp "$here/package.json" "$here/README.md" "$ext/"
# dbg51 finds the driver and sim51 beside itself.
cp "$stage/install/bin/dbg51" "$stage/install/bin/sim51" "$ext/bin/"
cp -L "$(find "$stage/install" -name 'libtether51.so.*' -type f | head -n1)" "$ext/bin/libtether51.so"
# tether51's licence, then those of the libraries dbg51 carries inside it.
cp "$build/copyright" "$ext/LICENSE.txt"

mkdir -p "$build/editors"
out=$build/editors/tether51-$version.vsix
(cd "$ext" && "$here/node_modules/.bin/vsce" package "$version" --no-update-package-json --no-dependencies \
  --allow-missing-repository -o "$out")
