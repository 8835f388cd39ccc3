#!/usr/bin/env bash
# Runs the README's install lines and host lines as they stand against this build, then checks the
# installed tree: versioned sonames and no run paths or build paths (readelf), the tool, the examples of
# docs/examples built with find_package, and registration for every user seen by another user.
#
# The install lines name /usr/local and run ldconfig. Where a private mount namespace can be had (root, or
# unshare permitted), they run exactly so, with /usr/local, /etc and the loader's cache folder bound to
# scratch copies;
# elsewhere the prefix in the lines is replaced by a scratch prefix and the loader is pointed at it with
# LD_LIBRARY_PATH.
# Arguments: SOURCE_DIR BUILD_DIR VERSION [EXTRA_COMPILER_FLAGS...]
set -euo pipefail
source_dir=$1 build=$2 version=$3
shift 3

if [ -z "${KRELL_INSTALL_CHECK_INSIDE:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
    export KRELL_INSTALL_CHECK_INSIDE=namespace
    exec unshare --mount --propagation private bash "$0" "$source_dir" "$build" "$version" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# What the component keeps of the files it opens stays in the scratch folder, not in the user's cache.
export XDG_CACHE_HOME=$work/cache
prefix=/usr/local
if [ "${KRELL_INSTALL_CHECK_INSIDE:-}" = namespace ]; then
    # ldconfig replaces /etc/ld.so.cache by renaming a file beside it: /etc as a whole is a scratch copy.
    mkdir -p "$work/usr-local" "$work/ldconfig-cache"
    cp -a /etc "$work/etc"
    mount --bind "$work/usr-local" /usr/local
    mount --bind "$work/etc" /etc
    if [ -d /var/cache/ldconfig ]; then mount --bind "$work/ldconfig-cache" /var/cache/ldconfig; fi
else
    prefix=$work/prefix
    export LD_LIBRARY_PATH=$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    export PATH=$prefix/bin:$PATH
    echo "no private mount namespace: installing into $prefix"
fi

# The README's blocks marked <!-- install-test: NAME -->.
readme_block() {
    awk -v name="$1" '
        $0 == "<!-- install-test: " name " -->" { marked = 1; next }
        marked && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$source_dir/README.md"
}
run_lines() {
    local lines=$1
    if [ "$prefix" != /usr/local ]; then
        lines=$(sed -e "s#/usr/local#$prefix#g" -e '/^\(sudo \)\?ldconfig$/d' -e 's/^sudo //' <<<"$lines")
    fi
    echo "+ $lines" >&2
    (
        cd "$work/session"
        # The namespace is root's already: sudo as typed has nothing to do.
        sudo() { "$@"; }
        # Sanitizer builds: the host is compiled with the same instrumentation as the libraries.
        if [ -n "$extra_flags" ]; then c++() { command c++ "$@" $extra_flags; }; fi
        eval "$lines"
    )
}
extra_flags="$*"

# A session in the source tree as the README's reader has it: the build folder, the fixtures, host.cpp.
mkdir -p "$work/session/tests"
ln -s "$build" "$work/session/build"
ln -s "$source_dir/tests/fixtures" "$work/session/tests/fixtures"
readme_block host.cpp >"$work/session/host.cpp"
[ -s "$work/session/host.cpp" ] || { echo "README has no host.cpp block"; exit 1; }

run_lines "$(readme_block install)"
out=$(run_lines "$(readme_block host)")
echo "$out"
expected=$(readme_block host-output)
[ "$out" = "$expected" ] || { echo "the host printed otherwise than the README says"; exit 1; }

libdir=$prefix/lib
# Versioned sonames, the development links beside them, and no run path anywhere.
for library in libkrell_platform libkrellmedia libkrellogmfile3 libkrell_ogmfile_tool; do
    file=$libdir/$library.so.$version
    [ -f "$file" ] || { echo "missing $file"; exit 1; }
    [ "$(readlink "$libdir/$library.so.1")" = "$library.so.$version" ] || { echo "no $library.so.1 link"; exit 1; }
    [ -L "$libdir/$library.so" ] || { echo "no $library.so link"; exit 1; }
    readelf -d "$file" | grep -q "Library soname: \[$library.so.1\]" || { echo "$file: soname"; exit 1; }
done
for file in "$libdir"/lib*.so.$version "$prefix/bin/ogmfile"; do
    if readelf -d "$file" | grep -E 'RPATH|RUNPATH'; then echo "$file has a run path"; exit 1; fi
done
# No path of the source or build tree in what is installed, debug information aside. A sanitizer build
# records the source location of every check in the code itself, so there only the text files are checked.
stripped=$work/stripped
binaries=("$libdir"/lib*.so.$version "$prefix/bin/ogmfile")
if [ -n "$extra_flags" ]; then binaries=(); fi
for file in "${binaries[@]}"; do
    objcopy --strip-debug "$file" "$stripped"
    for tree in "$source_dir" "$build"; do
        if grep -q -a -F "$tree" "$stripped"; then echo "$file names $tree"; exit 1; fi
    done
done
for tree in "$source_dir" "$build"; do
    if grep -r -q -F "$tree" "$prefix/include/krell-ogmfile3" "$libdir/pkgconfig" "$libdir/cmake"; then
        echo "an installed text file names $tree"; exit 1
    fi
done
docdir=$prefix/share/doc/KrellOGMFile3
for doc in LICENSE host-reference.md examples/CMakeLists.txt examples/read_and_seek.cpp; do
    [ -f "$docdir/$doc" ] || { echo "no $doc installed in $docdir"; exit 1; }
done
# Each library exports only documented names, declared by an installed header or named by the host reference:
# the modules their entry points (DllGetClassObject and the others of an in-process server, their in-process
# registration), the platform layer its interface; nothing of the code linked into them and no instantiation
# of the standard library's templates.
for library in libkrell_platform libkrellmedia libkrellogmfile3; do
    exported=0
    while IFS= read -r name; do
        # What the name is about: "typeinfo for X" is about X, "A::B(...) const" about B, "T<...>::f()" about T.
        base=$(sed -E -e 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for|(non-)?virtual thunk to) //' \
                      -e 's/\[abi:cxx11\]//g' -e 's/\(.*$//' -e 's/<.*$//' <<<"$name")
        base=${base##*::}
        base=${base#\~}
        grep -rqw -- "$base" "$prefix/include/krell-ogmfile3" "$docdir/host-reference.md" ||
            { echo "$library exports $name, which neither an installed header nor the reference names"; exit 1; }
        exported=$((exported + 1))
    done < <(nm -D --defined-only -C "$libdir/$library.so.$version" | awk '$2 != "A" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' |
             grep -v -E '^_{2,3}(asan|odr_asan|sancov|ubsan)')  # a sanitizer build's own markers
    echo "$library exports $exported names, each declared by an installed header or the reference"
done
for module in libkrellmedia libkrellogmfile3; do
    if nm -D --defined-only -C "$libdir/$module.so.$version" | grep -v -E ' (Dll(GetClassObject|CanUnloadNow|RegisterServer|UnregisterServer)|Krell(Media|OGMFile3)(Register|Revoke)InProcess\(\))$'; then
        echo "$module exports more than its entry points"; exit 1
    fi
done
# The manual page renders without a warning and names every subcommand of the tool's help.
manual=$prefix/share/man/man1/ogmfile.1
if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww "$manual" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$manual: $warnings"; exit 1; }
fi
for subcommand in $("$prefix/bin/ogmfile" --help | awk '/^subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }'); do
    grep -q -- "$subcommand" "$manual" || { echo "the manual page does not describe $subcommand"; exit 1; }
done

# The installed tool, found on PATH.
export KRELL_REGISTRY=$work/user.reg KRELL_SYSTEM_REGISTRY=$work/system/registry.reg
[ "$(ogmfile --version)" = "ogmfile $version (KrellOGMFile3)" ]
grep -q '"codec_name": "theora"' <<<"$(ogmfile info --json "$source_dir/tests/fixtures/theora_vorbis.ogg")"

# The Python package, when the build has it: installed in the package folder of the interpreter it was
# built for under the prefix, which that interpreter searches by itself for /usr/local.
if [ -d "$build/python/ogmfile" ]; then
    python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
    module=$(find "$prefix" -path '*-packages/ogmfile/_ogmfile*.so' | head -n 1)
    [ -n "$module" ] || { echo "the Python package is not installed"; exit 1; }
    site=$(dirname "$(dirname "$module")")
    search=
    if [ "$prefix" != /usr/local ]; then search=$site; fi
    (cd "$work" && PYTHONPATH=$search "$python" -c '
import sys, ogmfile
assert ogmfile.__file__.startswith(sys.argv[2] + "/"), ogmfile.__file__
with ogmfile.open(sys.argv[1]) as f:
    assert len(f.video) == 50 and f.video[49].shape == (120, 160, 3)
' "$source_dir/tests/fixtures/theora_vorbis.ogg" "$site") || { echo "the installed Python package does not work"; exit 1; }
fi

# The installed examples, built as a CMake project of their own with find_package.
cmake -S "$docdir/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="$extra_flags" >/dev/null
cmake --build "$work/examples" -j4 >/dev/null
"$work/examples/read_and_seek" "$source_dir/tests/fixtures/ogm_xvid_mp3_srt.ogm"
"$work/examples/write_file" "$work/written.ogv" | grep -q 'video 2000 ms, audio 2000 ms'
"$work/examples/text_cues" "$source_dir/tests/fixtures/ogm_xvid_mp3_srt.ogm" | grep -q '^1500 ms + 300 ms: Fish & chips <at the caf'
oggz-validate "$work/written.ogv"

# Registered for every user, found by another one through the registry, and gone again afterwards.
mkdir -p "$work/system"
# A registry as a machine has it: the roots that registration keeps, and another program's class.
printf '%s\n\n' 'Windows Registry Editor Version 5.00' '[HKEY_CLASSES_ROOT\AppID]' '[HKEY_CLASSES_ROOT\CLSID]' \
    '[HKEY_CLASSES_ROOT\CLSID\{0F0F0F0F-1111-2222-3333-444455556666}]
@="Another Program'"'"'s Class"' '[HKEY_CLASSES_ROOT\Interface]' '[HKEY_CLASSES_ROOT\TypeLib]' \
    >"$KRELL_SYSTEM_REGISTRY"
before=$(cat "$KRELL_SYSTEM_REGISTRY")
grep -q "registered $libdir/libkrellogmfile3.so.1" <<<"$(ogmfile register --system)"
grep -q "InprocServer32" "$KRELL_SYSTEM_REGISTRY"
[ ! -e "$KRELL_REGISTRY" ] || { echo "register --system wrote the user's registry"; exit 1; }
as_another_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod -R a+rX "$work/system" "$work/examples"
    as_another_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent
                     KRELL_REGISTRY=/nonexistent/registry.reg)
    echo "creating the component through the registry as user nobody"
else
    as_another_user=(env KRELL_REGISTRY="$work/another-user.reg")
    echo "creating the component through the registry with another user's (empty) registry"
fi
"${as_another_user[@]}" "$work/examples/registry_host" "$source_dir/tests/fixtures/theora_vorbis.ogg" |
    grep -q "created through the registry: video 2000 ms"
grep -q "44100 Hz" <<<"$("${as_another_user[@]}" "$prefix/bin/ogmfile" --registry info "$source_dir/tests/fixtures/vorbis_only.ogg")"
ogmfile unregister --system >/dev/null
[ "$(cat "$KRELL_SYSTEM_REGISTRY")" = "$before" ] || {
    echo "unregister --system left the registry changed:"; diff <(echo "$before") "$KRELL_SYSTEM_REGISTRY"; exit 1; }
if "${as_another_user[@]}" "$prefix/bin/ogmfile" --registry info "$source_dir/tests/fixtures/vorbis_only.ogg" 2>/dev/null; then
    echo "the component is still found after unregister"; exit 1
fi
# The README's uninstall lines remove every installed file and the project's own folders.
run_lines "$(readme_block uninstall)"
while IFS= read -r file; do
    if [ -e "$file" ] || [ -L "$file" ]; then echo "uninstall left $file"; exit 1; fi
done <"$build/install_manifest.txt"
for folder in "$prefix/include/krell-ogmfile3" "$libdir/cmake/KrellOGMFile3" "$docdir"; do
    [ ! -e "$folder" ] || { echo "uninstall left $folder"; exit 1; }
done
echo "install check passed"
