#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# End to end through the real program: the app in a client namespace, the
# reference backend and a real WireGuard endpoint in another, the app driven
# through its automation socket as a person would press and read it.
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the end-to-end tests need root for their network namespaces"
  exit 77
fi
: "${DEMO_BIN:?DEMO_BIN must name the folder of the built programs}"
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/demo-lib.sh
source "$root/scripts/demo-lib.sh"
trap demo_stop_all EXIT
# The scenarios below start past the first-run onboarding.
export DEMO_SKIP_ONBOARDING=yes
trap 'exit 130' INT TERM

passed=0
failed=0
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

netns_state() {
  ip -n "$DEMO_CLIENT_NS" route
  ip -n "$DEMO_CLIENT_NS" -6 route
  ip -n "$DEMO_CLIENT_NS" -o link | sed -e 's/ qlen [0-9]*//'
  cat "/etc/netns/$DEMO_CLIENT_NS/resolv.conf"
}

stats_show_traffic() {
  local i data down ping
  for ((i = 0; i < 60; i++)); do
    ip netns exec "$DEMO_CLIENT_NS" curl -s --max-time 2 "http://$DEMO_TUNNEL_ADDR/" >/dev/null || true
    data=$(demo_prop compactStatData value 2>/dev/null || true)
    down=$(demo_prop compactStatDown value 2>/dev/null || true)
    ping=$(demo_prop compactStatPing value 2>/dev/null || true)
    if [[ "$data" =~ [0-9] && "$down" =~ [0-9] && "$ping" =~ [0-9] ]]; then
      echo "compact statistics after $((i / 2)) s: down $down, data used $data, ping $ping"
      return 0
    fi
    sleep 0.5
  done
  echo "compact statistics never showed numbers (down '$down', data '$data', ping '$ping')"
  return 1
}

page_through_tunnel() {
  ip netns exec "$DEMO_CLIENT_NS" curl -sf --max-time 10 "http://$DEMO_TUNNEL_ADDR/" | grep -q "came through the Selu VPN tunnel"
}

# Scenario: a free user connects with the big button, uses the tunnel and disconnects.
demo_start_world selu-e2e
before=$(netns_state)
demo_start_app
check "home page shows the connection button" demo_wait_visible connectionButton 60
check "starts disconnected" demo_wait_prop connectionStatusText text "NOT CONNECTED" 30
check "the endpoint's page refuses a visitor who did not come through the tunnel" bash -c "! ip netns exec '$DEMO_CLIENT_NS' curl -sf --max-time 2 'http://$DEMO_TUNNEL_ADDR/' >/dev/null"
check "the button starts a connection" demo_press_until connectionButton demo_prop_is_not connectionStatusText text "NOT CONNECTED"
check "connects through the UI" demo_wait_prop connectionStatusText text "YOU ARE CONNECTED" 60
check "the endpoint's page answers through the tunnel" page_through_tunnel
check "the compact statistics show rates, data used and latency" stats_show_traffic
check "the button starts a disconnection" demo_press_until connectionButton demo_prop_is_not connectionStatusText text "YOU ARE CONNECTED"
check "disconnects through the UI" demo_wait_prop connectionStatusText text "NOT CONNECTED" 60
after=$(netns_state)
check "routes, links and resolv.conf are as before" test "$before" = "$after"
if [ "$before" != "$after" ]; then diff <(echo "$before") <(echo "$after") || true; fi
demo_stop_all

# Scenario: a demo access token signs the app in (through the auth service;
# no screen takes a token yet) and the big button connects the account way.
activate_token() {
  local answer
  answer=$(demo_cmd "{\"cmd\":\"activateToken\",\"token\":\"$1\"}")
  jq -e '.ok' <<<"$answer" >/dev/null || { echo "activation failed: $(jq -r '.error' <<<"$answer")"; return 1; }
}
activation_refused() {
  local answer
  answer=$(demo_cmd "{\"cmd\":\"activateToken\",\"token\":\"$1\"}")
  [ "$(jq -r '.ok' <<<"$answer")" = false ] && jq -r '.error' <<<"$answer" | grep -q "$2"
}
# The backend's own account of the token's devices: the device and the server of its peer.
token_device_has_peer() {
  local devices
  devices=$(demo_in_client curl -sf --max-time 5 -H 'Content-Type: application/json' \
    -d "{\"token\":\"$1\"}" "$DEMO_API_URL/token/devices")
  jq -e '.data | length == 1 and .[0].server != null' <<<"$devices" >/dev/null ||
    { echo "devices of the token: $devices"; return 1; }
}
endpoint_has_peer() { [ -n "$(ip netns exec "$DEMO_ENDPOINT_NS" wg show "$DEMO_WG_IF" peers)" ]; }

token=SELU-TOKN-DEMO-0005
DEMO_WORK=$(mktemp -d /tmp/selu-demo.XXXXXX)
demo_start_world selu-e2e
demo_start_app
check "home page shows the connection button (token scenario)" demo_wait_visible connectionButton 60
check "a suspended account's token is refused with the backend's reason" \
  activation_refused SELU-SUSP-DEMO-0004 "suspended"
check "the demo access token activates through the auth service" activate_token "$token"
check "no peer exists before connecting" bash -c "! ip netns exec '$DEMO_ENDPOINT_NS' wg show '$DEMO_WG_IF' peers | grep -q ."
check "the button starts an account connection" \
  demo_press_until connectionButton demo_prop_is_not connectionStatusText text "NOT CONNECTED"
check "connects the account way" demo_wait_prop connectionStatusText text "YOU ARE CONNECTED" 60
check "the backend made a peer for this device" token_device_has_peer "$token"
check "the endpoint knows the peer" endpoint_has_peer
check "the endpoint's page answers through the account's tunnel" page_through_tunnel
check "the button disconnects the account connection" \
  demo_press_until connectionButton demo_prop_is_not connectionStatusText text "YOU ARE CONNECTED"
check "disconnects (account)" demo_wait_prop connectionStatusText text "NOT CONNECTED" 60
demo_stop_all

# Scenario: the backend cannot grant a free session; the user is told so.
DEMO_WORK=$(mktemp -d /tmp/selu-demo.XXXXXX)
demo_start_world selu-e2e --fault /free/connect=503
demo_start_app
check "home page shows the connection button (backend failing)" demo_wait_visible connectionButton 60
check "a 503 at connect tells the user to try another location" \
  demo_press_until connectionButton demo_prop_is snackBarText text "Server unavailable right now — try another location"
check "stays disconnected after the failed connect" demo_wait_prop connectionStatusText text "NOT CONNECTED" 30

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
