#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, builds a tiny host against it with pkg-config alone,
# and runs the host and the installed ogmfile on a fixture, as a user of the installed tree would.
# Arguments: BUILD_DIR FIXTURE_DIR HOST_SOURCE CXX [EXTRA_FLAGS...]
set -euo pipefail
build=$1 fixtures=$2 source=$3 cxx=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name krell-ogmfile3.pc)
[ -n "$pc" ] || { echo "no krell-ogmfile3.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(realpath "$(pkg-config --variable=libdir krell-ogmfile3)")

# shellcheck disable=SC2046
"$cxx" -std=c++20 "$@" -o "$work/host" "$source" $(pkg-config --cflags --libs krell-ogmfile3) -Wl,-rpath,"$libdir"
out=$("$work/host" "$fixtures/theora_vorbis.ogg")
echo "$out"
grep -qx "video 2000 ms" <<<"$out"
grep -qx "frame 160x120 at 0 ms" <<<"$out"
grep -qx "frame 160x120 at 1000 ms" <<<"$out"

# The installed tool runs from its tree, with the modules linked and through the registry.
export KRELL_REGISTRY=$work/registry.reg
tool=$prefix/bin/ogmfile
grep -q '"fourcc": "THEO"' <<<"$("$tool" info --json "$fixtures/theora_vorbis.ogg")"
grep -q "registered $libdir/libkrellogmfile3.so" <<<"$("$tool" register)"
grep -q "44100 Hz" <<<"$("$tool" --registry info "$fixtures/vorbis_only.ogg")"
"$tool" unregister >/dev/null
if "$tool" --registry info "$fixtures/vorbis_only.ogg" 2>/dev/null; then
    echo "the component is still found after unregister"; exit 1
fi
echo "install check passed"
