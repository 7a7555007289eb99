#!/usr/bin/env bash
# Installs the build tree with `cmake --install` into a throwaway root
# (DESTDIR) and checks what a desktop gets: every file in its place, the
# desktop file and the metainfo valid, no program or library that looks into
# the build tree or misses a library, the QR scanner's module importable, and
# the installed program starting (offscreen) with nothing of the build around.
# Arguments: the build folder and the prefix it was configured with.
set -euo pipefail
build=$1
prefix=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
ok() { printf 'ok   %s\n' "$1"; }
bad() { printf 'FAIL %s\n' "$1"; fail=1; }

DESTDIR="$work/root" cmake --install "$build" >"$work/install.log"
root="$work/root$prefix"
libdir=""
for d in "$root"/lib/*/seluvpn "$root"/lib/seluvpn; do
  [ -d "$d" ] && { libdir=${d#"$root"/}; break; }
done
[ -n "$libdir" ] || { echo "FAIL no private library folder under $root/lib"; exit 1; }

expected=(
  bin/seluvpn
  "$libdir"/libApp.so "$libdir"/libSeluRuntime.so "$libdir"/libSeluScanner.so "$libdir"/libSeluSecrets.so
  "$libdir"/qml/Selu/Scanner/qmldir "$libdir"/qml/Selu/Scanner/libSeluScannerPlugin.so
  libexec/seluvpn/seluvpn-tunnel-runner
  share/applications/com.seluvpn.vpn.desktop
  share/metainfo/com.seluvpn.vpn.metainfo.xml
  share/icons/hicolor/scalable/apps/com.seluvpn.vpn.svg
  share/doc/seluvpn/copyright share/doc/seluvpn/changelog.gz
  share/man/man1/seluvpn.1.gz
)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/com.seluvpn.vpn.png")
done
missing=0
for f in "${expected[@]}"; do
  [ -e "$root/$f" ] || { echo "  missing: $prefix/$f"; missing=1; }
done
[ "$missing" = 0 ] && ok "every file in its place (${#expected[@]})" || bad "files missing"
[ -e "$work/root/usr/share/polkit-1/actions/com.seluvpn.vpn.tunnel.policy" ] \
  && ok "the polkit action where polkit reads it" || bad "the polkit action is missing"
# Only what the rules name: nothing of the build's tests or tools.
strays=$(cd "$work/root" && find . -type f | grep -Ev '/(bin/seluvpn|lib/.*seluvpn/.*|libexec/seluvpn/seluvpn-tunnel-runner|share/(applications|metainfo|icons/hicolor|doc/seluvpn|man/man1|polkit-1/actions)/.*)$' || true)
[ -z "$strays" ] && ok "nothing else installed" || bad "unexpected files: $strays"

desktop-file-validate "$root/share/applications/com.seluvpn.vpn.desktop" && ok "desktop file valid" \
  || bad "desktop-file-validate"
grep -qx "Exec=$prefix/bin/seluvpn %u" "$root/share/applications/com.seluvpn.vpn.desktop" \
  && grep -qx "MimeType=x-scheme-handler/seluvpn;" "$root/share/applications/com.seluvpn.vpn.desktop" \
  && ok "the desktop file opens seluvpn:// links with the installed program" || bad "Exec or MimeType"
appstreamcli validate --no-net "$root/share/metainfo/com.seluvpn.vpn.metainfo.xml" >"$work/appstream.log" 2>&1 \
  && ok "metainfo valid" || { cat "$work/appstream.log"; bad "appstreamcli validate"; }

# Programs and libraries: run paths relative to themselves, every library found.
builddir=$(cd "$build" && pwd -P)
while IFS= read -r elf; do
  name=${elf#"$root"/}
  runpath=$(readelf -d "$elf" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p')
  case "$runpath" in *"$builddir"* | *"$(dirname "$builddir")/"build*) bad "$name looks into the build tree: $runpath"; continue ;; esac
  if ldd "$elf" | grep -q 'not found'; then
    bad "$name misses libraries: $(ldd "$elf" | grep 'not found' | tr -s ' \t' ' ')"
    continue
  fi
  # The private libraries come from the installed folder, not from anywhere else.
  while IFS= read -r lib; do
    case "$(realpath "$lib")" in
      "$root/$libdir/"*) ;;
      *) bad "$name takes $lib from elsewhere" ;;
    esac
  done < <(ldd "$elf" | awk '/lib(App|SeluRuntime|SeluScanner)\.so/ {print $3}')
done < <(find "$root/bin" "$root/$libdir" "$root/libexec" -type f \( -name '*.so' -o -perm -u+x \))
[ "$fail" = 0 ] && ok "run paths and libraries"

home="$work/home"
mkdir -p "$home/run" && chmod 700 "$home/run"
appenv=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data"
        XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=offscreen)
# As root, the program runs as an unprivileged account: a root copy would look
# after (and might take down) a tunnel another test has up.
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  chown -R 65534:65534 "$home"
  appenv=(setpriv --reuid=65534 --regid=65534 --clear-groups "${appenv[@]}")
fi

# The scanner's module: importable from where the program looks for it.
cat >"$home/tst_scanner_import.qml" <<'QML'
import QtQuick
import QtTest
import Selu.Scanner
TestCase {
    name: "ScannerModule"
    function test_imports() { verify(true) }
}
QML
if "${appenv[@]}" /usr/lib/qt6/bin/qmltestrunner -import "$root/$libdir/qml" -input "$home/tst_scanner_import.qml" \
    >"$work/scanner.log" 2>&1; then
  ok "the scanner module imports from $prefix/$libdir/qml"
else
  cat "$work/scanner.log"
  bad "the scanner module does not import"
fi

# ...and the program looks for it there: the folder it adds to the import path, relative to itself.
rel=$(strings -e l "$root/$libdir/libApp.so" | grep -E '^(\.\./)+.*seluvpn/qml$' | head -n 1 || true)
[ -n "$rel" ] && [ -f "$root/bin/$rel/Selu/Scanner/qmldir" ] \
  && ok "the program finds the scanner module at bin/$rel" || bad "the program's QML folder '$rel' holds no scanner module"

# The installed program starts and draws its first frame.
if (cd "$home" && timeout 60 "${appenv[@]}" "$root/bin/seluvpn" --screenshot "$home/first.png" >"$work/app.log" 2>&1) \
    && [ -s "$home/first.png" ]; then
  ok "the installed program starts and shows its window"
else
  cat "$work/app.log"
  bad "the installed program did not start"
fi

exit "$fail"
