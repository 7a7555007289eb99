#!/usr/bin/env bash
# The real program on a virtual X display with Qt's accessibility bridge on,
# against the reference backend on loopback, in a private D-Bus session with
# its own AT-SPI bus; atspi_walk.py then uses it by keyboard and reads it
# through the accessibility tree. No root, no network namespaces: the tunnel
# runner is a stand-in that refuses, so pressing the connection button goes
# through "Connecting…" to the connection error and never touches the network.
# Exits 77 (skipped) when the display, the key presses or the AT-SPI bindings
# are not installed (scripts/install-deps installs them).
set -euo pipefail
: "${DEMO_BIN:?DEMO_BIN must name the folder of the built programs}"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
python=/usr/bin/python3

for tool in Xvfb xdotool dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps)"
    exit 77
  fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: python3-pyatspi is not installed (scripts/install-deps)"
  exit 77
fi

# shellcheck source=scripts/demo-lib.sh
source "$root/scripts/demo-lib.sh"
trap demo_stop_all EXIT
trap 'exit 130' INT TERM

demo_start_local_backend

# A display of its own: Xvfb picks a free number and writes it to a file of
# its own (its log can start with keymap warnings that hold digits too).
# -noreset: the probe below is the first client to leave, and a reset then
# closes the display for a moment, long enough for the app to miss it.
demo_spawn "$DEMO_WORK/xvfb.log" sh -c 'exec Xvfb -displayfd 3 -noreset -screen 0 1024x800x24 -nolisten tcp 3>"$1"' \
  xvfb "$DEMO_WORK/xvfb.display"
display=""
for ((i = 0; i < 100; i++)); do
  display=$(head -n 1 "$DEMO_WORK/xvfb.display" 2>/dev/null | tr -dc '0-9' || true)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "FAIL: Xvfb did not start"; cat "$DEMO_WORK/xvfb.log"; exit 1; }
# The number can come before the display takes clients (a new machine's first
# start compiles its keymap): wait until one gets in, 60 s at most.
joined=""
for ((i = 0; i < 600; i++)); do
  DISPLAY=":$display" xdotool getmouselocation >/dev/null 2>&1 && { joined=1; break; }
  sleep 0.1
done
[ -n "$joined" ] || { echo "FAIL: the display :$display took no client within 60 s"; cat "$DEMO_WORK/xvfb.log"; exit 1; }

# The tunnel runner's stand-in (also in pkexec's place, which gets the
# runner's path first): a start takes a moment and then fails; any other verb
# has nothing to take down.
runner="$DEMO_WORK/stand-in-runner"
cat >"$runner" <<'EOF'
#!/bin/sh
for word in "$@"; do
  if [ "$word" = up ]; then
    sleep 2
    echo "no tunnel in this test" >&2
    exit 1
  fi
done
exit 0
EOF
chmod 755 "$runner"

# A later start of an installation: straight to home, not the onboarding.
home="$DEMO_WORK/app"
mkdir -p "$home/data/SeluVPN/SeluVPN" "$home/config" "$home/run"
chmod 700 "$home/run"
printf '{"seen_onboarding":true}' >"$home/data/SeluVPN/SeluVPN/preferences.json"

status=0
DISPLAY=":$display" timeout --kill-after=10 150 "$DEMO_LIB_DIR/with-secret-service" env \
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
  "$python" "$here/atspi_walk.py" "$DEMO_WORK/app.log" -- env \
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
  SELUVPN_API_BASE_URL="$DEMO_API_URL" \
  SELU_TUNNEL_RUNNER="$runner" SELU_PKEXEC="$runner" \
  "$DEMO_BIN/seluvpn" || status=$?
if [ "$status" -ne 0 ]; then
  [ "$status" -eq 124 ] && echo "FAIL: the walk did not finish within 150 s"
  echo "--- the app's log ends:"
  tail -n 40 "$DEMO_WORK/app.log" 2>/dev/null || true
  echo "--- the display's log:"
  tail -n 20 "$DEMO_WORK/xvfb.log" 2>/dev/null || true
fi
exit "$status"
