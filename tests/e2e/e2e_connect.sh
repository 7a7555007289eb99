#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# End to end through the real program: the app in a client namespace, the
# reference backend and a real WireGuard endpoint in another, the app driven
# through its automation socket as a person would press and read it.
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/e2e/e2e-lib.sh
source "$root/tests/e2e/e2e-lib.sh"

# Reads the home page's compact statistics while traffic flows through the
# tunnel, until rates, data used and latency hold numbers.
stats_show_traffic() {
  local i data down ping
  for ((i = 0; i < 60; i++)); do
    ip netns exec "$DEMO_CLIENT_NS" curl -s --max-time 2 "http://$DEMO_TUNNEL_ADDR/" >/dev/null || true
    data=$(demo_prop "$STAT_DATA" value 2>/dev/null || true)
    down=$(demo_prop "$STAT_DOWN" value 2>/dev/null || true)
    ping=$(demo_prop "$STAT_PING" value 2>/dev/null || true)
    if [[ "$data" =~ [0-9] && "$down" =~ [0-9] && "$ping" =~ [0-9] ]]; then
      echo "compact statistics after $((i / 2)) s: down $down, data used $data, ping $ping"
      return 0
    fi
    sleep 0.5
  done
  echo "compact statistics never showed numbers (down '$down', data '$data', ping '$ping')"
  return 1
}

# Presses the onboarding's main button through its three pages.
onboarding_through() {
  demo_wait_prop "$ONBOARDING_CTA" text "Next" 30 &&
    demo_press_until "$ONBOARDING_CTA" demo_prop_is "$ONBOARDING_SCREEN" index 1 &&
    demo_press_until "$ONBOARDING_CTA" demo_prop_is "$ONBOARDING_CTA" text "Get started" &&
    demo_click "$ONBOARDING_CTA"
}
# The last code the backend "sent" to ADDRESS for PURPOSE (its outbox stands in for mail).
outbox_code() {
  local i code=""
  for ((i = 0; i < 50; i++)); do
    code=$(jq -r --arg to "$1" --arg purpose "$2" 'select(.to == $to and .purpose == $purpose) | .code' \
      "$DEMO_WORK/outbox.jsonl" 2>/dev/null | tail -n 1)
    [ -n "$code" ] && { echo "$code"; return 0; }
    sleep 0.2
  done
  return 1
}
sign_up() {
  demo_type "$WELCOME_EMAIL" "$1" && demo_type "$WELCOME_PASSWORD" "$2" && demo_click "$WELCOME_CONTINUE"
}
enter_code() {
  local code
  code=$(outbox_code "$1" registration) || { echo "no code in the outbox for $1"; return 1; }
  demo_type "$OTP_CODE" "$code" && demo_click "$OTP_VERIFY"
}
connect_and_use() { connect_with_button && page_through_tunnel && disconnect_with_button; }

# Scenario: a first start walks through the onboarding to the welcome screen; the
# user signs up with an e-mail and the code the backend sent, lands home signed
# in and connects the account way; the next start goes straight home.
DEMO_SKIP_ONBOARDING=no demo_start_world selu-e2e
DEMO_SKIP_ONBOARDING=no demo_start_app
check "a first start opens the onboarding" demo_wait_visible "$ONBOARDING_CTA" 60
check "the onboarding's button leads through its three pages" onboarding_through
check "the onboarding ends on the welcome screen" demo_wait_visible "$WELCOME_SCREEN" 30
email="e2e-$RANDOM@selu.test"
password="e2e-$RANDOM-pass"
check "sign-up takes an e-mail and a password" sign_up "$email" "$password"
check "the code screen opens" demo_wait_visible "$OTP_SCREEN" 30
check "the code from the outbox is typed into the boxes and verified" enter_code "$email"
check "the account is verified" demo_wait_visible "$VERIFIED_SCREEN" 30
check "continue leads home" demo_click "$VERIFIED_CONTINUE"
check "home shows the connection button (signed up)" demo_wait_visible "$CONNECT_BUTTON" 30
check "the new account is signed in" demo_wait_prop "$APP_DRAWER" signedIn true 30
check "the new account connects the account way and uses the tunnel" connect_and_use
check "the app quits" demo_quit_app
DEMO_SKIP_ONBOARDING=no demo_start_app
check "the next start goes straight home" demo_wait_visible "$CONNECT_BUTTON" 60
check "the next start shows no onboarding" not_visible "$ONBOARDING_CTA"
check "the next start is still signed in" demo_wait_prop "$APP_DRAWER" signedIn true 30
e2e_next_scenario

# The scenarios below start past the first-run onboarding.
export DEMO_SKIP_ONBOARDING=yes

# Scenario: a free user connects with the big button, uses the tunnel and disconnects.
demo_start_world selu-e2e
before=$(netns_state)
demo_start_app
check "home page shows the connection button" demo_wait_visible "$CONNECT_BUTTON" 60
check "starts disconnected" demo_wait_prop "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED" 30
check "the endpoint's page refuses a visitor who did not come through the tunnel" bash -c "! ip netns exec '$DEMO_CLIENT_NS' curl -sf --max-time 2 'http://$DEMO_TUNNEL_ADDR/' >/dev/null"
check "the button starts a connection" press_to_connect
check "connects through the UI" wait_connected
check "the endpoint's page answers through the tunnel" page_through_tunnel
check "the compact statistics show rates, data used and latency" stats_show_traffic
check "the button starts a disconnection" press_to_disconnect
check "disconnects through the UI" wait_disconnected
check "routes, links and resolv.conf are as before" netns_as_before "$before"
e2e_next_scenario

# Scenario: from home the user opens the token screen by way of the drawer and
# the sign-in screen. A suspended account's token is refused with the backend's
# reason; a one-device token already held by another computer opens the
# device-limit dialog, the old device is removed and the token activates; the
# big button then connects the account way.
token_device_has_peer() {
  local devices
  devices=$(demo_in_client curl -sf --max-time 5 -H 'Content-Type: application/json' \
    -d "{\"token\":\"$1\"}" "$DEMO_API_URL/token/devices")
  jq -e '.data | length == 1 and .[0].server != null' <<<"$devices" >/dev/null ||
    { echo "devices of the token: $devices"; return 1; }
}
endpoint_has_peer() { [ -n "$(ip netns exec "$DEMO_ENDPOINT_NS" wg show "$DEMO_WG_IF" peers)" ]; }
endpoint_has_no_peer() { ! endpoint_has_peer; }
error_says() { demo_prop "$TOKEN_ERROR" text | grep -qi "$1"; }

token=SELU-FULL-DEMO-0007
demo_start_world selu-e2e
demo_start_app
check "home page shows the connection button (token scenario)" demo_wait_visible "$CONNECT_BUTTON" 60
check "the drawer and the sign-in screen lead to the token screen" open_token_screen
check "a suspended account's token is typed and sent" activate_typed SELU-SUSP-DEMO-0004
check "it is refused with the backend's reason" wait_for error_says "suspended"
check "a token held by another device is typed and sent" activate_typed "$token"
check "the device-limit dialog opens" demo_wait_visible "$DEVICE_LIMIT_DIALOG" 30
check "it lists the other device" demo_wait_prop "${DEVICE_NAME}0" text "Office MacBook" 30
check "the device's remove button asks first" demo_click "${DEVICE_REMOVE}0"
check "removal is confirmed" demo_click "$DEVICE_REMOVE_CONFIRM"
check "the token activates and the app goes home" demo_wait_visible "$CONNECT_BUTTON" 60
check "the app is signed in with the token" demo_wait_prop "$APP_DRAWER" signedIn true 30
check "the removed device's peer left the endpoint" endpoint_has_no_peer
check "the button starts an account connection" press_to_connect
check "connects the account way" wait_connected
check "the backend made a peer for this device" token_device_has_peer "$token"
check "the endpoint knows the peer" endpoint_has_peer
check "the endpoint's page answers through the account's tunnel" page_through_tunnel
check "the button disconnects the account connection" press_to_disconnect
check "disconnects (account)" wait_disconnected
e2e_next_scenario

# Scenario: the backend cannot grant a free session; the user is told so.
demo_start_world selu-e2e --fault /free/connect=503
demo_start_app
check "home page shows the connection button (backend failing)" demo_wait_visible "$CONNECT_BUTTON" 60
check "a 503 at connect tells the user to try another location" \
  demo_press_until "$CONNECT_BUTTON" demo_prop_is "$SNACKBAR_TEXT" text "Server unavailable right now — try another location"
check "stays disconnected after the failed connect" demo_wait_prop "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED" 30

e2e_summary
