# shellcheck shell=bash
# What every end-to-end script shares, over scripts/demo-lib.sh: the root
# check, the traps that end everything started, `check` and its summary, the
# client namespace's state, and the few steps a person takes in most scenarios.
#
# Set before sourcing: DEMO_BIN (the built programs); E2E_SUITE, what the
# script is, for the line that skips it without root ("the end-to-end tests"
# unless set). Sourcing exits 77 (skipped) when not root.
# Functions in E2E_AT_EXIT run at exit, before demo_stop_all ends the rest.

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: ${E2E_SUITE:-the end-to-end tests} need root for their network namespaces"
  exit 77
fi
: "${DEMO_BIN:?DEMO_BIN must name the folder of the built programs}"
E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/demo-lib.sh
source "$E2E_LIB_DIR/../../scripts/demo-lib.sh"

E2E_AT_EXIT=()
e2e_exit() {
  local f
  for f in "${E2E_AT_EXIT[@]}"; do
    "$f" || true
  done
  demo_stop_all
}
trap e2e_exit EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
e2e_failed_shown=0
# Runs the command that follows and counts it as one passed or failed check named WHAT.
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "PASS: $what"
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
  fi
}

# The app's log ends, once for each run of failures: before a scenario's work
# folder goes, and in the summary.
e2e_show_log_on_failure() {
  if [ "$failed" -gt "$e2e_failed_shown" ] && [ -f "$DEMO_WORK/app.log" ]; then
    echo "--- the app's log ends:"
    tail -n 150 "$DEMO_WORK/app.log" || true
  fi
  e2e_failed_shown=$failed
}

# Ends this scenario's world (app, backend, namespaces) and starts a fresh work folder.
e2e_next_scenario() {
  e2e_show_log_on_failure
  demo_stop_all
  demo_new_work
}

# The last line of a script: the counts, and its exit status.
e2e_summary() {
  echo "$passed passed, $failed failed"
  e2e_show_log_on_failure
  [ "$failed" -eq 0 ]
}

# What a connection may change in the client namespace and must put back:
# routes, links and resolv.conf; with "all", every routing table, the policy
# rules and the firewall too.
netns_state() {
  if [ "${1:-}" = all ]; then
    ip -n "$DEMO_CLIENT_NS" route show table all | grep -v ' table local '
    ip -n "$DEMO_CLIENT_NS" -6 route show table all | grep -v ' table local '
    ip -n "$DEMO_CLIENT_NS" rule
    ip -n "$DEMO_CLIENT_NS" -6 rule
    ip netns exec "$DEMO_CLIENT_NS" nft list ruleset
  else
    ip -n "$DEMO_CLIENT_NS" route
    ip -n "$DEMO_CLIENT_NS" -6 route
  fi
  ip -n "$DEMO_CLIENT_NS" -o link | sed -e 's/ qlen [0-9]*//'
  cat "/etc/netns/$DEMO_CLIENT_NS/resolv.conf"
}

# True when `netns_state [all]` is still BEFORE; shows the difference otherwise.
netns_as_before() {
  local before=$1 now
  now=$(netns_state "${2:-}")
  [ "$now" = "$before" ] && return 0
  diff <(echo "$before") <(echo "$now") || true
  return 1
}

# The endpoint's page, which answers only a visitor that came through the
# tunnel, fetched from namespace NS (the client's unless named).
page_through_tunnel() {
  ip netns exec "${1:-$DEMO_CLIENT_NS}" curl -sf --max-time 10 "http://$DEMO_TUNNEL_ADDR/" |
    grep -q "came through the Selu VPN tunnel"
}

# Polls the command that follows for up to 30 s.
wait_for() { demo_poll 30 "$@"; }
not_visible() { ! demo_visible "$1"; }
wait_gone() { wait_for not_visible "$1"; }

# The seluvpn process itself, below the namespace, D-Bus and env wrappers.
app_pid() { pgrep -s "$DEMO_APP_PID" -x seluvpn | head -n 1; }

# The big button, pressed until the status moves, then the status it settles on.
press_to_connect() { demo_press_until "$CONNECT_BUTTON" demo_prop_is_not "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED"; }
press_to_disconnect() { demo_press_until "$CONNECT_BUTTON" demo_prop_is_not "$STATUS_TEXT" text "$SAYS_CONNECTED"; }
wait_connected() { demo_wait_prop "$STATUS_TEXT" text "$SAYS_CONNECTED" 60; }
wait_disconnected() { demo_wait_prop "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED" 60; }
connect_with_button() { press_to_connect && wait_connected; }
disconnect_with_button() { press_to_disconnect && wait_disconnected; }

# Opens the drawer, presses ITEM in it and waits for SCREEN.
open_from_drawer() {
  demo_click "$MENU_BUTTON" && demo_wait_visible "$1" 10 && demo_click "$1" && demo_wait_visible "$2" 10
}
open_token_screen() {
  open_from_drawer "$DRAWER_LOGIN" "$LOGIN_SCREEN" && demo_click "$LOGIN_USE_TOKEN" &&
    demo_wait_visible "$TOKEN_SCREEN" 10
}
# Types TOKEN over what the token field holds and sends it.
activate_typed() { demo_type "$TOKEN_FIELD" "$1" replace && demo_click "$TOKEN_ACTIVATE"; }
# Presses back and waits for the item NAME of the page below.
back_to() { demo_click "$BACK_BUTTON" && demo_wait_visible "$1" 10; }

# Moves the keyboard focus with Tab until it is on NAME (the page scrolls it
# into view), then presses KEY there (Return unless named), as a keyboard user
# reaches a control further down a page.
tab_to_and_press() {
  local name=$1 key=${2:-Return} i
  for ((i = 0; i < 40; i++)); do
    if demo_prop_is "$name" activeFocus true 2>/dev/null; then
      demo_key "$key"
      return
    fi
    demo_key Tab || return 1
  done
  demo_log "Tab never reached $name"
  return 1
}
