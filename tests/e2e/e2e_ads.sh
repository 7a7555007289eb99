#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# End to end for the free tier's ads through the real program: the reference
# backend serves the ad configuration, the house ads (asking for consent) and
# the plans; its seeded free account capped@selu.test has one-minute sessions.
# The app is driven through its automation socket as a person would press and read it.
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/e2e/e2e-lib.sh
source "$root/tests/e2e/e2e-lib.sh"

# No ad covers the window for SECONDS (a person watching the screen).
no_ad_for() {
  local i
  for ((i = 0; i < $1 * 5; i++)); do
    not_visible "$AD_OVERLAY" || return 1
    sleep 0.2
  done
}
# The ad on screen is one of the backend's house ads.
ad_from_backend() {
  local headline
  headline=$(demo_prop "$AD_HEADLINE" text)
  jq -e --arg h "$headline" '[.ads.creatives[].headline] | index($h) != null' "$seed" >/dev/null ||
    { echo "the ad's headline '$headline' is none of the backend's"; return 1; }
}
# The ad can be closed only once its delay has passed; then it is closed.
close_ad_after_delay() {
  demo_prop_is "$AD_CLOSE" enabled false &&
    demo_wait_prop "$AD_CLOSE" enabled true 15 &&
    demo_click "$AD_CLOSE" &&
    wait_gone "$AD_OVERLAY"
}
plans_from_backend() {
  local i name
  for i in 0 1 2; do
    name=$(jq -r ".plans[$i].name" "$seed")
    demo_wait_prop "${PLAN_NAME}$i" text "$name" 30 || return 1
  done
}
open_purchase_screen() {
  demo_cmd '{"cmd":"go","path":"/purchase"}' | jq -e '.ok' >/dev/null && demo_wait_visible "$PURCHASE_SCREEN" 30
}

open_settings() {
  open_from_drawer "$DRAWER_SETTINGS" "$SETTINGS_SCREEN" && demo_wait_visible "$SETTINGS_AD_PREFERENCES" 10
}
back_home() { back_to "$CONNECT_BUTTON"; }

sign_in() {
  open_from_drawer "$DRAWER_LOGIN" "$LOGIN_SCREEN" && demo_type "$LOGIN_EMAIL" "$1" &&
    demo_type "$LOGIN_PASSWORD" "$2" && demo_click "$LOGIN_SUBMIT"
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
check "home page shows the connection button" demo_wait_visible "$CONNECT_BUTTON" 60
check "the consent question opens" demo_wait_visible "$AD_CONSENT_DIALOG" 60
check "the user allows ads" demo_click "$AD_CONSENT_ACCEPT"
check "the question closes" wait_gone "$AD_CONSENT_DIALOG"
check "the app quits" demo_quit_app

# Scenario: the next run does not ask again. A disconnect shows the backend's
# ad. The user signs in to the free account whose sessions last a minute; the
# cap ends the session and offers to continue; "Continue free" reconnects
# without an ad. The purchase screen lists the backend's plans.
demo_start_app
check "home page shows the connection button (next run)" demo_wait_visible "$CONNECT_BUTTON" 60
check "a free session starts" connect_with_button
check "the consent question is not asked again" not_visible "$AD_CONSENT_DIALOG"
check "the tunnel carries traffic" page_through_tunnel
check "the user disconnects" disconnect_with_button
check "an ad covers the window" demo_wait_visible "$AD_OVERLAY" 30
check "it is one of the backend's house ads" ad_from_backend
check "it shows the backend's picture" demo_visible "$AD_IMAGE"
check "it can be closed after its delay, and is" close_ad_after_delay
# The consent answer is changed later from Settings: withdrawn, it holds at
# once (no ad after the next disconnect); given again, it is back. The row
# lies below the fold: Tab reaches it (the page scrolls to what has the
# focus), then Enter.
check "Settings opens from the drawer" open_settings
check "Ad preferences shows the answer given" demo_wait_prop "$SETTINGS_AD_PREFERENCES" subtitle "Ads allowed" 10
check "Tab reaches it and Enter asks again" tab_to_and_press "$SETTINGS_AD_PREFERENCES"
check "the consent question opens again" demo_wait_visible "$AD_CONSENT_DIALOG" 10
check "the user withdraws consent" demo_click "$AD_CONSENT_DECLINE"
check "the row shows the new answer" demo_wait_prop "$SETTINGS_AD_PREFERENCES" subtitle "Ads not allowed" 10
check "home again" back_home
check "a session without consent" connect_with_button
check "its end" disconnect_with_button
check "no ad after the disconnect" no_ad_for 3
check "Settings again" open_settings
check "the user asks for the question again" tab_to_and_press "$SETTINGS_AD_PREFERENCES"
check "the question is there" demo_wait_visible "$AD_CONSENT_DIALOG" 10
check "and is answered yes" demo_click "$AD_CONSENT_ACCEPT"
check "the row says ads are allowed" demo_wait_prop "$SETTINGS_AD_PREFERENCES" subtitle "Ads allowed" 10
check "home once more" back_home
check "the user signs in to the capped free account" sign_in capped@selu.test selu-demo-2024
check "the app is signed in" demo_wait_prop "$APP_DRAWER" signedIn true 30
check "a capped session starts" connect_with_button
check "the one-minute cap ends it and offers to continue" demo_wait_visible "$SESSION_CONTINUE_SHEET" 120
check "the session is down meanwhile" demo_prop_is "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED"
check "no ad covers the sheet" not_visible "$AD_OVERLAY"
check "the user continues free" demo_click "$CONTINUE_FREE"
check "the sheet closes" wait_gone "$SESSION_CONTINUE_SHEET"
check "the session goes on" wait_connected
check "no ad follows the user's choice to go on" no_ad_for 3
check "the new session carries traffic" page_through_tunnel
check "the purchase screen opens" open_purchase_screen
check "it lists the backend's plans" plans_from_backend
check "the monthly plan is the popular one" demo_visible "${PLAN_POPULAR}1"
check "the weekly plan is not" not_visible "${PLAN_POPULAR}0"
check "the app quits (next run)" demo_quit_app

e2e_summary
