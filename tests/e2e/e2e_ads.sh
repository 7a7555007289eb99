#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# End to end for the free tier's ads through the real program: the reference
# backend serves the ad configuration, the house ads (asking for consent) and
# the plans; its seeded free account capped@selu.test has one-minute sessions.
# The app is driven through its automation socket as a person would press and read it.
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
not_visible() { ! demo_visible "$1"; }
# Polls the command that follows for up to 30 s.
wait_for() {
  local i
  for ((i = 0; i < 150; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
wait_gone() { wait_for not_visible "$1"; }
# No ad covers the window for SECONDS (a person watching the screen).
no_ad_for() {
  local i
  for ((i = 0; i < $1 * 5; i++)); do
    not_visible adOverlay || return 1
    sleep 0.2
  done
}
page_through_tunnel() {
  ip netns exec "$DEMO_CLIENT_NS" curl -sf --max-time 10 "http://$DEMO_TUNNEL_ADDR/" | grep -q "came through the Selu VPN tunnel"
}
connect() {
  demo_press_until connectionButton demo_prop_is_not connectionStatusText text "NOT CONNECTED" &&
    demo_wait_prop connectionStatusText text "YOU ARE CONNECTED" 60
}
disconnect() {
  demo_press_until connectionButton demo_prop_is_not connectionStatusText text "YOU ARE CONNECTED" &&
    demo_wait_prop connectionStatusText text "NOT CONNECTED" 60
}
# The ad on screen is one of the backend's house ads.
ad_from_backend() {
  local headline
  headline=$(demo_prop ad_headline text)
  jq -e --arg h "$headline" '[.ads.creatives[].headline] | index($h) != null' "$seed" >/dev/null ||
    { echo "the ad's headline '$headline' is none of the backend's"; return 1; }
}
# The ad can be closed only once its delay has passed; then it is closed.
close_ad_after_delay() {
  demo_prop_is ad_close enabled false &&
    demo_wait_prop ad_close enabled true 15 &&
    demo_click ad_close &&
    wait_gone adOverlay
}
plans_from_backend() {
  local i name
  for i in 0 1 2; do
    name=$(jq -r ".plans[$i].name" "$seed")
    demo_wait_prop "planName$i" text "$name" 30 || return 1
  done
}
open_purchase_screen() {
  demo_cmd '{"cmd":"go","path":"/purchase"}' | jq -e '.ok' >/dev/null && demo_wait_visible purchaseScreen 30
}

open_settings() {
  demo_click menuButton && demo_wait_visible drawerSettings 10 && demo_click drawerSettings &&
    demo_wait_visible settingsScreen 10 && demo_wait_visible settingsAdPreferences 10
}
# The row lies below the fold: Tab to it (the page scrolls to what has the
# focus), then Enter.
press_ad_preferences() {
  local i
  for ((i = 0; i < 40; i++)); do
    demo_prop_is settingsAdPreferences activeFocus true && break
    demo_key Tab
  done
  demo_prop_is settingsAdPreferences activeFocus true && demo_key Return
}
back_home() { demo_click backButton && demo_wait_visible connectionButton 10; }

sign_in() {
  demo_click menuButton && demo_wait_visible drawerLogin 10 && demo_click drawerLogin &&
    demo_wait_visible loginScreen 10 && demo_type loginEmail "$1" && demo_type loginPassword "$2" &&
    demo_click loginSubmit
}

# The backend's own seed, and an ad configuration without an interval so one
# short run can show several ads.
seed="$root/devbackend/resources/default_seed.json"
ad_config="$DEMO_WORK/ad-config.json"
jq '.ad_config | .min_interval_seconds = 0 | .placements.return_home = false' "$seed" >"$ad_config"
export DEMO_SKIP_ONBOARDING=yes

# Scenario: the first run asks for consent, and the user allows ads. The ad
# configuration fetched now is in force from the next run on.
demo_start_world selu-e2e-ads --ad-config "$ad_config" --ads --ads-consent
demo_start_app
check "home page shows the connection button" demo_wait_visible connectionButton 60
check "the consent question opens" demo_wait_visible adConsentDialog 60
check "the user allows ads" demo_click ads_consent_accept
check "the question closes" wait_gone adConsentDialog
check "the app quits" demo_quit_app

# Scenario: the next run does not ask again. A disconnect shows the backend's
# ad. The user signs in to the free account whose sessions last a minute; the
# cap ends the session and offers to continue; "Continue free" reconnects
# without an ad. The purchase screen lists the backend's plans.
demo_start_app
check "home page shows the connection button (next run)" demo_wait_visible connectionButton 60
check "a free session starts" connect
check "the consent question is not asked again" not_visible adConsentDialog
check "the tunnel carries traffic" page_through_tunnel
check "the user disconnects" disconnect
check "an ad covers the window" demo_wait_visible adOverlay 30
check "it is one of the backend's house ads" ad_from_backend
check "it shows the backend's picture" demo_visible ad_image
check "it can be closed after its delay, and is" close_ad_after_delay
# The consent answer is changed later from Settings: withdrawn, it holds at
# once (no ad after the next disconnect); given again, it is back.
check "Settings opens from the drawer" open_settings
check "Ad preferences shows the answer given" demo_wait_prop settingsAdPreferences subtitle "Ads allowed" 10
check "Tab reaches it and Enter asks again" press_ad_preferences
check "the consent question opens again" demo_wait_visible adConsentDialog 10
check "the user withdraws consent" demo_click ads_consent_decline
check "the row shows the new answer" demo_wait_prop settingsAdPreferences subtitle "Ads not allowed" 10
check "home again" back_home
check "a session without consent" connect
check "its end" disconnect
check "no ad after the disconnect" no_ad_for 3
check "Settings again" open_settings
check "the user asks for the question again" press_ad_preferences
check "the question is there" demo_wait_visible adConsentDialog 10
check "and is answered yes" demo_click ads_consent_accept
check "the row says ads are allowed" demo_wait_prop settingsAdPreferences subtitle "Ads allowed" 10
check "home once more" back_home
check "the user signs in to the capped free account" sign_in capped@selu.test selu-demo-2024
check "the app is signed in" demo_wait_prop appDrawer signedIn true 30
check "a capped session starts" connect
check "the one-minute cap ends it and offers to continue" demo_wait_visible sessionContinueSheet 120
check "the session is down meanwhile" demo_prop_is connectionStatusText text "NOT CONNECTED"
check "no ad covers the sheet" not_visible adOverlay
check "the user continues free" demo_click continue_free
check "the sheet closes" wait_gone sessionContinueSheet
check "the session goes on" demo_wait_prop connectionStatusText text "YOU ARE CONNECTED" 60
check "no ad follows the user's choice to go on" no_ad_for 3
check "the new session carries traffic" page_through_tunnel
check "the purchase screen opens" open_purchase_screen
check "it lists the backend's plans" plans_from_backend
check "the monthly plan is the popular one" demo_visible planPopular1
check "the weekly plan is not" not_visible planPopular0
check "the app quits (next run)" demo_quit_app

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
