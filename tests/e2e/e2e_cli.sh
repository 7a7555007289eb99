#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# End to end through the real program's command line: a terminal asks the
# running app for its state and servers, connects it to a city through the
# real WireGuard endpoint and disconnects it, while the window shows the same;
# refusals and usage mistakes exit 1 and 2 with one line; with no copy
# running, a command starts one in the tray and is answered by it.
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/e2e/e2e-lib.sh
source "$root/tests/e2e/e2e-lib.sh"
E2E_AT_EXIT+=(stop_started_copy)
export DEMO_SKIP_ONBOARDING=yes

# The app's private folders; the account's runtime folder holds its instance
# socket, which the command line finds the same way.
home="$DEMO_WORK/app"
mkdir -p "$home/run"
chmod 700 "$home/run"
export DEMO_APP_ENV="XDG_RUNTIME_DIR=$home/run"

# Runs `seluvpn ARGS` as a terminal in the client's namespace would, with the
# app's environment; keeps its output, error and exit status.
cli() {
  local status=0
  ip netns exec "$DEMO_CLIENT_NS" env SELU_KEYRING_HOME="$home/keyring" \
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
    SELUVPN_API_BASE_URL="$DEMO_API_URL" "$DEMO_BIN/seluvpn" "$@" \
    >"$DEMO_WORK/cli.out" 2>"$DEMO_WORK/cli.err" </dev/null || status=$?
  CLI_STATUS=$status
  CLI_OUT=$(cat "$DEMO_WORK/cli.out")
  CLI_ERR=$(cat "$DEMO_WORK/cli.err")
}
# `cli ARGS` exits with STATUS.
cli_exits() {
  local want=$1
  shift
  cli "$@"
  [ "$CLI_STATUS" = "$want" ] || {
    echo "seluvpn $* exited $CLI_STATUS, not $want; out: $CLI_OUT; err: $CLI_ERR"
    return 1
  }
}
out_matches() { jq -e "$1" <<<"$CLI_OUT" >/dev/null || { echo "answer: $CLI_OUT"; return 1; }; }
err_is() { [ "$CLI_ERR" = "$1" ] || { echo "error line: $CLI_ERR"; return 1; }; }
out_has() { grep -q -- "$1" <<<"$CLI_OUT" || { echo "output: $CLI_OUT"; return 1; }; }

# Waits until `seluvpn status --json` says STATE.
status_becomes() {
  local i
  for ((i = 0; i < 60; i++)); do
    cli status --json
    [ "$CLI_STATUS" = 0 ] && [ "$(jq -r .state <<<"$CLI_OUT")" = "$1" ] && return 0
    sleep 0.5
  done
  echo "state stays: $CLI_OUT $CLI_ERR"
  return 1
}

# The copy a command started: the process that listens on the instance socket.
STARTED_PID=""
stop_started_copy() {
  [ -n "$STARTED_PID" ] || return 0
  kill "$STARTED_PID" 2>/dev/null || true
  demo_wait_exit "$STARTED_PID" 10 || true
  STARTED_PID=""
}
# Known by its program and this run's private runtime folder in its environment.
started_copy_runs() {
  local pid
  for pid in $(pgrep -x seluvpn || true); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$DEMO_BIN/seluvpn")" ] || continue
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$home/run" || continue
    STARTED_PID=$pid
    return 0
  done
  echo "no copy of $DEMO_BIN/seluvpn runs with $home/run"
  return 1
}

demo_start_world selu-cli
demo_start_app
check "the app's home page is up" demo_wait_prop "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED" 60

check "status answers" cli_exits 0 status --json
check "status: disconnected, kill switch off" out_matches '.ok == true and .state == "disconnected" and .killSwitch == false'
check "status in words" cli_exits 0 status
check "says disconnected" out_has "isconnected"

check "servers answers" cli_exits 0 servers --json
check "every server with its fields" out_matches \
  '.servers | length > 0 and all(has("id") and has("name") and has("city") and has("country") and has("load") and has("premiumOnly") and has("available"))'
check "the list holds Johannesburg" out_matches '[.servers[] | select(.city == "Johannesburg")] | length == 1'
check "servers in words" cli_exits 0 servers
check "one line a server" out_has "Johannesburg"

check "a server that matches nothing is refused" cli_exits 1 connect atlantis
check "with one line saying why" err_is 'seluvpn: no server matches "atlantis" (seluvpn servers lists them)'
check "an unknown option is a usage mistake" cli_exits 2 status --verbose
check "the usage line says which" grep -q "unknown option --verbose" <<<"$CLI_ERR"
check "a second argument to status is a usage mistake" cli_exits 2 status now
check "--help describes the commands" cli_exits 0 --help
check "the help text names connect" out_has "connect \[SERVER\]"

check "connect to a city" cli_exits 0 connect "johannesburg" --json
check "answers connected on that server" out_matches '.ok == true and .state == "connected" and .server.city == "Johannesburg"'
check "the window shows it connected" demo_wait_prop "$STATUS_TEXT" text "$SAYS_CONNECTED" 30
check "and the same server" demo_wait_prop "$SERVER_CARD_TITLE" text "South Africa, Johannesburg" 10
check "the endpoint's page answers through the tunnel" page_through_tunnel
check "status counts the connected time" out_matches '.connectedSeconds >= 0'
check "status while connected" status_becomes connected
check "a country code picks that country's server" cli_exits 0 connect GB --json
check "switches to London" out_matches '.state == "connected" and .server.city == "London"'
check "the window follows the switch" demo_wait_prop "$SERVER_CARD_TITLE" text "UK, London" 30
check "the page still answers through the tunnel" page_through_tunnel
check "nothing secret in the answers" bash -c "! grep -qiE 'PrivateKey|token|Bearer' '$DEMO_WORK/cli.out' '$DEMO_WORK/cli.err'"

check "disconnect" cli_exits 0 disconnect
check "the window shows it disconnected" demo_wait_prop "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED" 30
check "status after the disconnect" status_becomes disconnected
check "the page no longer answers" bash -c "! ip netns exec '$DEMO_CLIENT_NS' curl -sf --max-time 3 'http://$DEMO_TUNNEL_ADDR/' >/dev/null"

# No copy running: the command starts one in the tray, which answers it.
check "the app quits" demo_quit_app
check "with no copy running, status starts one and is answered" cli_exits 0 status --json
check "by a copy that is disconnected" out_matches '.ok == true and .state == "disconnected"'
check "a copy of the program was started for it" started_copy_runs
check "it answers the next command too" cli_exits 0 servers --json
stop_started_copy

e2e_summary
