#!/usr/bin/env bash
# Checks the Debian package the way a user's machine meets it: unpacked with
# dpkg -x into a temporary root, the files are where the install rules put
# them, the package installs (apt's simulation), every program answers
# --version with the package's version, the desktop entry validates, the
# file types are named by xdg-mime, the thumbnailer's command line makes a
# PNG of the asked size (and nothing for a damaged file), man renders every
# page, the bash completion completes, and a small C host built with
# pkg-config against the unpacked tree fetches from the loopback nginx.
#
#   check_package.sh [PACKAGE.deb]
#
# Without an argument it uses $VX_PACKAGE_DEB, else builds the package with
# scripts/package.sh. Each check prints one line; the exit code is the
# number of failed checks (0: all passed).
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
deb=${1:-${VX_PACKAGE_DEB:-}}
if [ -z "$deb" ]; then
  deb=$("$top/scripts/package.sh" | tail -n 1) || { echo "FAIL: the package was not built"; exit 1; }
fi
[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }
deb=$(readlink -f "$deb")

failed=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then pass "$what"; else fail "$what"; sed 's/^/    /' "$work/out" | head -n 20; fi
}

work=$(mktemp -d /tmp/vx-package-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x $deb"; exit 1; }
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
lib=$root/usr/lib/$arch
version=$(dpkg-deb -f "$deb" Version)
export LD_LIBRARY_PATH=$lib

# --- the package itself
depends=$(dpkg-deb -f "$deb" Depends)
check "run-time dependencies computed by shlibdeps ($depends)" \
  bash -c '[[ $0 == *libc6* && $0 == *libcurl* && $0 == *libfltk* && $0 == *libassimp* && $0 == *libpng* ]]' "$depends"
check "the package names its shared libraries (shlibs)" bash -c "dpkg-deb -I '$deb' shlibs | grep -q '^libnetcask 1 ' && dpkg-deb -I '$deb' shlibs | grep -q '^libkvhost 1 '"
check "apt can install it on this machine (simulated)" apt-get install -s -qq "$deb"

# --- where the files are
files=(
  usr/bin/vxview usr/bin/vxrender usr/bin/vxs-convert usr/bin/netcask-get
  "usr/lib/$arch/libnetcask.so.$version" "usr/lib/$arch/libnetcask.so.1" "usr/lib/$arch/libnetcask.so"
  "usr/lib/$arch/libkvhost.so.$version" "usr/lib/$arch/libkvhost.so.1"
  usr/include/netcask/netcask.h "usr/lib/$arch/pkgconfig/netcask.pc"
  usr/share/doc/korvex/examples/bracket.vxs usr/share/doc/korvex/examples/robot-arm.vxs
  usr/share/doc/korvex/examples/robot-arm.vxa usr/share/doc/korvex/examples/models/bracket.obj
  usr/share/doc/korvex/README.md usr/share/doc/korvex/vxs-format.md
  usr/share/applications/vxview.desktop usr/share/mime/packages/vxview.xml
  usr/share/thumbnailers/vxview.thumbnailer usr/lib/korvex/vx-import-worker usr/lib/korvex/vx-cad-worker
)
for p in vxview vxrender vxs-convert netcask-get; do
  files+=("usr/share/man/man1/$p.1.gz" "usr/share/bash-completion/completions/$p")
done
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do files+=("usr/share/icons/hicolor/${s}x${s}/apps/vxview.png"); done
missing=()
for f in "${files[@]}"; do [ -e "$root/$f" ] || missing+=("$f"); done
check "every installed file in its place (${#files[@]} files)" bash -c '[ $# -eq 0 ] || { printf "missing %s\n" "$@"; false; }' _ "${missing[@]}"
check "libnetcask.so.1 and libkvhost.so.1 are the SONAMEs" bash -c \
  "readelf -d '$lib/libnetcask.so.$version' | grep -q 'soname: \[libnetcask.so.1\]' &&
   readelf -d '$lib/libkvhost.so.$version' | grep -q 'soname: \[libkvhost.so.1\]' &&
   readelf -d '$lib/libnetcask.so.$version' | grep -q 'NEEDED.*\[libkvhost.so.1\]'"
check "installed programs carry no build-tree run path" bash -c \
  "! readelf -d '$root/usr/bin/netcask-get' '$lib/libnetcask.so.$version' | grep -E 'RPATH|RUNPATH'"
for p in vxview vxrender vxs-convert netcask-get; do
  check "$p --version prints $version" bash -c "[ \"\$(env -u DISPLAY '$root/usr/bin/$p' --version)\" = '$p $version' ]"
done
icon_sizes_ok=1
for s in "${sizes[@]}"; do
  got=$(identify -format '%wx%h %[channels]' "$root/usr/share/icons/hicolor/${s}x${s}/apps/vxview.png" 2>/dev/null)
  [[ $got == "${s}x${s} srgba"* ]] || { icon_sizes_ok=0; echo "    icon ${s}x${s}: $got"; }
done
check "icons are RGBA PNGs of their directories' sizes" test "$icon_sizes_ok" = 1

# --- desktop entry, file types
desktop=$root/usr/share/applications/vxview.desktop
check "desktop-file-validate passes" desktop-file-validate "$desktop"
check "desktop entry opens one file with vxview and names the scene type" bash -c \
  "grep -qx 'Exec=vxview %f' '$desktop' && grep -q '^MimeType=model/x-korvex-scene;.*model/step;.*model/stl;' '$desktop' && grep -qx 'Icon=vxview' '$desktop'"
check "update-mime-database accepts the file types" update-mime-database "$root/usr/share/mime"
mkdir -p "$work/home" "$work/files"
cp "$root/usr/share/doc/korvex/examples/bracket.vxs" "$work/files/part.vxs"
cp "$root/usr/share/doc/korvex/examples/bracket.vxs" "$work/files/scene-without-suffix"
cp "$root/usr/share/doc/korvex/examples/robot-arm.vxa" "$work/files/walk.vxa"
cp "$top/tests/tools/vxs-convert/data/pyramid.stl" "$work/files/pyramid.stl" # a type of the system's own database
cp "$top/tests/tools/vxs-convert/data/pyramid-bin.ply" "$work/files/pyramid.ply"
step_sample=/usr/share/opencascade/data/step/screw.step   # Debian's occt-misc
[ -f "$step_sample" ] && cp "$step_sample" "$work/files/screw.step"
mime() {  # the type xdg-mime names for a file, outside any desktop session, with only our root's data
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
    HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_DATA_DIRS="$root/usr/share" \
    xdg-mime query filetype "$1"
}
for pair in "part.vxs model/x-korvex-scene" "scene-without-suffix model/x-korvex-scene" \
            "walk.vxa text/x-korvex-animation" "pyramid.ply model/x-ply" \
            ${step_sample:+"screw.step model/step"}; do
  set -- $pair
  check "xdg-mime names $2 for $1" bash -c "[ \"\$0\" = '$2' ] || { echo \"got \$0\"; false; }" "$(mime "$work/files/$1" 2>&1)"
done

# Opening a scene from a file manager: the desktop database names vxview's
# entry as the application for the scene type.
check "update-desktop-database accepts the entry" update-desktop-database "$root/usr/share/applications"
default=$(env -u XDG_CURRENT_DESKTOP HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_DIRS="$root/usr/share" xdg-mime query default model/x-korvex-scene 2>&1)
check "xdg-mime opens model/x-korvex-scene with vxview.desktop (got $default)" test "$default" = vxview.desktop

# --- thumbnailer
entry=$root/usr/share/thumbnailers/vxview.thumbnailer
exec_line=$(sed -n 's/^Exec=//p' "$entry")
check "thumbnailer entry and desktop entry name the same types" test "$(grep '^MimeType=' "$entry")" = "$(grep '^MimeType=' "$desktop")"
thumbnail() {  # SIZE INPUT OUTPUT: the entry's own command line, run from the unpacked tree
  local cmd=${exec_line//%s/$1}
  cmd=${cmd//%i/\'$2\'}
  cmd=${cmd//%o/\'$3\'}
  PATH="$root/usr/bin:$PATH" bash -c "$cmd"
}
for s in 128 256; do
  thumbnail "$s" "$work/files/part.vxs" "$work/thumb$s.png" >"$work/out" 2>&1
  check "thumbnailer writes a ${s}x${s} PNG" bash -c "[ \"\$(identify -format '%m %wx%h' '$work/thumb$s.png')\" = 'PNG ${s}x${s}' ]"
done
# Meshes and CAD files go through the packaged import workers.
for f in pyramid.stl ${step_sample:+screw.step}; do
  rm -f "$work/thumb-$f.png"
  thumbnail 128 "$work/files/$f" "$work/thumb-$f.png" >"$work/out" 2>&1
  check "thumbnailer writes a 128x128 PNG of $f" bash -c "[ \"\$(identify -format '%m %wx%h' '$work/thumb-$f.png')\" = 'PNG 128x128' ]"
done
head -c 2000 "$work/files/part.vxs" > "$work/files/damaged.vxs"
thumbnail 128 "$work/files/damaged.vxs" "$work/damaged.png" >"$work/out" 2>&1
code=$?
check "a damaged file gives no thumbnail and a failing exit code ($code)" bash -c "[ $code -ne 0 ] && [ ! -e '$work/damaged.png' ]"

# --- manual pages and completion
for p in vxview vxrender vxs-convert netcask-get; do
  page=$root/usr/share/man/man1/$p.1.gz
  check "man -l renders $p(1) without warnings" bash -c \
    "out=\$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l '$page' 2>'$work/man.err') && [ ! -s '$work/man.err' ] &&
     grep -q '^NAME' <<<\"\$out\" && grep -q -- '--version' <<<\"\$out\" && grep -q '$version' <<<\"\$out\" || { cat '$work/man.err'; false; }"
done
complete_words() {  # PROGRAM WORD...: what the installed completion offers for the last word
  bash -c 'source "$0"; COMP_WORDS=("${@:1}"); COMP_CWORD=$(($# - 1)); f=$(complete -p "$1" | sed -n "s/.*-F \([^ ]*\).*/\1/p"); "$f"; echo "${COMPREPLY[*]}"' \
    "$root/usr/share/bash-completion/completions/$1" "$@"
}
check "completion: vxrender --th completes to --thumbnail" bash -c "[ \"\$0\" = '--thumbnail' ]" "$(complete_words vxrender --th)"
check "completion: vxrender --view r offers right riso" bash -c "[ \"\$0\" = 'right riso' ]" "$(complete_words vxrender --view r)"
check "completion: vxs-convert --levels offers the schemes" bash -c "[ \"\$0\" = 'mesh material node' ]" "$(complete_words vxs-convert --levels '')"
check "completion: netcask-get --ver and vxview --he" bash -c "[ \"\$0\" = '--version --help' ]" \
  "$(complete_words netcask-get --ver) $(complete_words vxview --he)"

# --- a C host built against the unpacked tree
export PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$lib/pkgconfig
flags=$(pkg-config --cflags --libs netcask)
check "pkg-config gives the unpacked tree's flags ($flags)" bash -c "[[ '$flags' == *'-I$root/usr/include'* && '$flags' == *'-L$lib'* && '$flags' == *-lnetcask* ]]"
check "a C host compiles with pkg-config --cflags --libs netcask" \
  cc -std=c99 -Wall -Wextra -Werror -o "$work/host" "$top/tests/packaging/host.c" $flags -Wl,-rpath-link,"$lib"
check "the host loads the unpacked libnetcask.so.1" bash -c "ldd '$work/host' | grep -q '$lib/libnetcask.so.1'"
url=http://127.0.0.1:18080/files/hello.txt
mkdir -p "$work/webfiles"
if KX_WEBFILES_DIR=$work/webfiles/ "$work/host" "$url" >"$work/host.out" 2>&1; then
  read -r local modified <"$work/host.out"
  check "the host fetched $url into the cache" bash -c \
    "[ \"\$(cat '$local')\" = 'hello from nginx' ] && [ '$modified' = 1577934245 ] && grep -q '$url' '$work/webfiles/webfiles.idx'"
else
  fail "the host fetched $url"
  sed 's/^/    /' "$work/host.out"
fi

echo "$failed check(s) failed"
exit "$failed"
