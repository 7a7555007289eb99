#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_world takes no arguments of the script's
# The real program in a client namespace, connected through the reference
# backend to a real WireGuard endpoint, ended in every way a user or the
# system can end it. Afterwards the client namespace's routes, links and
# resolv.conf are as before, no WireGuard process of ours runs, and root's
# records are gone; or, after a kill, the program started again shows the
# tunnel it finds as connected.
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
E2E_SUITE="the tunnel lifecycle tests"
# shellcheck source=tests/e2e/e2e-lib.sh
source "$root/tests/e2e/e2e-lib.sh"

RUN_DIR=/run/seluvpn
STATE_DIR=/var/lib/seluvpn

# However the test ends: the runner takes down whatever the app left in the
# client namespace before the namespaces go.
runner_down() {
  if [ -n "${DEMO_CLIENT_NS:-}" ] && ip netns list | grep -qw -- "$DEMO_CLIENT_NS"; then
    ip netns exec "$DEMO_CLIENT_NS" "$DEMO_BIN/seluvpn-tunnel-runner" down >/dev/null 2>&1 || true
  fi
}
E2E_AT_EXIT+=(runner_down)

# Our wireguard-go processes in the client namespace.
client_wireguard_go() {
  local pid
  for pid in $(ip netns pids "$DEMO_CLIENT_NS"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = wireguard-go ] && echo "$pid"
  done
  return 0
}

# The tunnel interface's index: a new setup makes a new interface.
tunnel_id() { ip -n "$DEMO_CLIENT_NS" -o link show seluvpn0 2>/dev/null | cut -d: -f1; }

# Ends the tunnel as something outside the app would: wireguard-go killed
# (the kernel's interface deleted when the kernel serves it).
kill_tunnel_from_outside() {
  if [ "$(cat "$RUN_DIR/mode" 2>/dev/null)" = userspace ]; then
    kill -KILL "$(client_wireguard_go)"
  else
    ip -n "$DEMO_CLIENT_NS" link delete seluvpn0
  fi
}

# Root's records of a tunnel (the setup log may stay).
records_left() {
  local f
  for f in "$RUN_DIR"/iface "$RUN_DIR"/wireguard-go.pid "$RUN_DIR"/active "$RUN_DIR"/private/routes \
    "$RUN_DIR"/private/wg.conf "$RUN_DIR"/private/endpoint \
    "$STATE_DIR"/resolv.conf.saved "$STATE_DIR"/resolv.conf.absent "$STATE_DIR"/dns-resolved; do
    [ -e "$f" ] && echo "$f"
  done
  return 0
}

as_before() {
  netns_as_before "$BEFORE" all || return 1
  [ -z "$(client_wireguard_go)" ] || { echo "wireguard-go still runs: $(client_wireguard_go)"; return 1; }
  [ -z "$(records_left)" ] || { echo "records left: $(records_left)"; return 1; }
}

# Starts the app as the next start of the same installation (the data, the
# keyring and the private runtime folder of the last start, and DEMO_APP_ENV).
# A killed app leaves its automation socket behind.
start_app() {
  rm -f "$DEMO_WORK/app/run/automation.sock"
  demo_start_app && demo_wait_visible "$CONNECT_BUTTON" 60
}

# Sends SIGNAL to the app and waits up to SECONDS for it to end.
end_app_with() {
  local signal=$1 seconds=$2 pid
  pid=$(app_pid)
  [ -n "$pid" ] || { echo "no app process"; return 1; }
  kill "-$signal" "$pid"
  if demo_wait_exit "$pid" "$seconds"; then
    echo "the app ended $((DEMO_WAITED / 10)).$((DEMO_WAITED % 10)) s after SIG$signal"
    return 0
  fi
  echo "the app still runs ${seconds} s after SIG$signal"
  return 1
}

# The app starts past the first-run onboarding, straight onto home.
export DEMO_SKIP_ONBOARDING=yes
demo_start_world selu-life
DEMO_APP_ENV="XDG_RUNTIME_DIR=$DEMO_WORK/app/xdg-run"
mkdir -p "$DEMO_WORK/app/xdg-run"
chmod 700 "$DEMO_WORK/app/xdg-run"
BEFORE=$(netns_state all)

# Killed while connected, started again: the tunnel it finds is its own
# session's, so it is adopted and shown connected (no new setup).
start_app
check "connects with the button" connect_with_button
tunnel=$(tunnel_id)
check "SIGKILL ends the app at once" end_app_with KILL 5
check "the tunnel outlives the killed app" test -n "$(tunnel_id)"
start_app
check "the app shows the running tunnel as connected" wait_connected
check "the tunnel was adopted, not set up again" test "$(tunnel_id)" = "$tunnel"
check "traffic still goes through the tunnel" page_through_tunnel

# wireguard-go killed from outside: within a status poll the app shows it
# and the routes and DNS go back.
kill_tunnel_from_outside
check "the app shows the lost tunnel within a poll" demo_wait_prop "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED" 10
check "routes, links and resolv.conf are put back" as_before

# SIGTERM while connected: disconnect, then end.
check "connects again" connect_with_button
check "SIGTERM ends the app within the bound" end_app_with TERM 90
check "after SIGTERM while connected the namespace is as before" as_before

# SIGTERM while connecting: the attempt is abandoned and its tunnel taken down.
cat >"$DEMO_WORK/slow-wireguard-go" <<'SLOW'
#!/bin/bash
sleep 3
exec wireguard-go "$@"
SLOW
chmod 755 "$DEMO_WORK/slow-wireguard-go"
DEMO_APP_ENV="$DEMO_APP_ENV SELU_WIREGUARD_GO=$DEMO_WORK/slow-wireguard-go"
start_app
setup_running() { [ -e "$RUN_DIR/wireguard-go.pid" ]; }
demo_press_until "$CONNECT_BUTTON" demo_prop_is "$STATUS_TEXT" text "$SAYS_CONNECTING" || true
for ((i = 0; i < 100; i++)); do setup_running && break; sleep 0.1; done
check "the setup is under way" setup_running
check "the app still says connecting" demo_prop_is "$STATUS_TEXT" text "$SAYS_CONNECTING"
check "SIGTERM while connecting ends the app within the bound" end_app_with TERM 90
check "after SIGTERM while connecting the namespace is as before" as_before

e2e_summary
