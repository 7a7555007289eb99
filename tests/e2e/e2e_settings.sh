#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# End to end through the real program: settings, the profile tab and the
# support chat, driven through the automation socket as a person would. The
# DNS servers typed into the settings reach the client namespace's resolv.conf
# while connected and leave it as it was after; the chat answers from the
# reference backend's assistant; the exported configuration is private.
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

resolv_conf() { cat "/etc/netns/$DEMO_CLIENT_NS/resolv.conf"; }
nameservers() { resolv_conf | awk '$1 == "nameserver" { print $2 }' | paste -sd ' ' -; }
nameservers_are() {
  local now
  now=$(nameservers)
  [ "$now" = "$1" ] || { echo "nameservers: '$now', expected '$1'"; return 1; }
}

# Moves the keyboard focus with Tab until it is on NAME (the page scrolls it
# into view), then presses KEY there, as a keyboard user reaches a control
# further down a page.
tab_to_and_press() {
  local name=$1 key=${2:-Return} i
  for ((i = 0; i < 40; i++)); do
    if [ "$(demo_prop "$name" activeFocus 2>/dev/null)" = true ]; then
      demo_key "$key"
      return
    fi
    demo_key Tab || return 1
  done
  demo_log "Tab never reached $name"
  return 1
}

# Sends TEXT from the chat's field with Enter.
chat_send() { demo_type chatInput "$1" && demo_key Return; }
# Waits for the chat's message INDEX and checks that it starts with TEXT.
chat_message_starts() {
  local index=$1 text=$2 i content=""
  for ((i = 0; i < 150; i++)); do
    content=$(demo_prop "chatBubble$index" content 2>/dev/null || true)
    [ -n "$content" ] && [ "$content" != null ] && break
    sleep 0.2
  done
  [[ "$content" == "$text"* ]] || { echo "message $index: '${content:0:80}'"; return 1; }
}

open_settings_from_drawer() {
  demo_click menuButton && demo_wait_visible drawerSettings 10 && demo_click drawerSettings &&
    demo_wait_visible settingsScreen 10
}
open_token_screen() {
  demo_click menuButton && demo_wait_visible drawerLogin 10 && demo_click drawerLogin &&
    demo_wait_visible loginScreen 10 && demo_click loginUseToken && demo_wait_visible tokenAccessScreen 10
}
activate_typed() { demo_type tokenField "$1" replace && demo_click tokenActivate; }
open_tab() { demo_click "$1" && demo_wait_visible "$2" 10; }
back_to() { demo_click backButton && demo_wait_visible "$1" 10; }
set_dns() {
  demo_click settingsDns && demo_wait_prop dnsDialog opened true 10 &&
    demo_type dnsField "$1" replace && demo_click dnsSave && demo_wait_prop dnsDialog opened false 10
}
file_mode_is() {
  local mode
  mode=$(stat -c %a "$1") || return 1
  [ "$mode" = "$2" ] || { echo "$1 has mode $mode, not $2"; return 1; }
}
# The exported file is a whole WireGuard configuration (its key is not printed).
exported_is_config() { grep -q '^\[Interface\]' "$1" && grep -q '^PrivateKey' "$1" && grep -q '^\[Peer\]' "$1"; }

DEMO_SKIP_ONBOARDING=yes
export DEMO_SKIP_ONBOARDING
app_home="$DEMO_WORK/app/home"
desktop="$app_home/Desktop"
mkdir -p "$desktop"
# A file already on the Desktop that others may read: the export replaces it with a private one.
printf 'old\n' >"$desktop/seluvpn.conf"
chmod 644 "$desktop/seluvpn.conf"
DEMO_APP_ENV="HOME=$app_home"

demo_start_world selu-e2e
before=$(resolv_conf)
before_servers=$(nameservers)
demo_start_app
check "home page shows the connection button" demo_wait_visible connectionButton 60

# Signed out, the chat opened from the drawer says the assistant needs an account.
open_chat_from_drawer() {
  demo_click menuButton && demo_wait_visible drawerChat 10 && demo_click drawerChat && demo_wait_visible chatScreen 10
}
check "the drawer opens the support chat" open_chat_from_drawer
check "the chat greets" chat_message_starts 0 "Hi! I'm SeluBot, your VPN assistant."
check "a question is typed and sent with Enter" chat_send "How do I connect?"
check "signed out, the answer asks to log in" chat_message_starts 2 "Please log in to use AI chat."
check "back leads home" back_to connectionButton

# Signed in with a three-device premium token.
check "the drawer and the sign-in screen lead to the token screen" open_token_screen
check "a token is typed and sent" activate_typed SELU-TEAM-DEMO-0006
check "the token activates and the app goes home" demo_wait_visible connectionButton 60
check "the app is signed in" demo_wait_prop appDrawer signedIn true 30

# The Profile tab is the real profile, and leads to the settings.
check "the Profile tab opens the profile" open_tab navProfile profileScreen
check "the profile shows the premium plan" demo_wait_prop profilePlanValue text "PREMIUM" 30
check "the profile's header carries PRO" demo_wait_visible profilePro 10
check "the profile's Settings row opens the settings" demo_click profileSettings
check "the settings screen shows" demo_wait_visible settingsScreen 10
check "the account card shows the plan" demo_wait_prop settingsPlan text "PREMIUM" 30
check "the account card shows the devices" demo_wait_prop settingsDevices text "3 devices allowed" 10

# Custom DNS servers, typed into the DNS dialog.
check "the DNS dialog takes typed servers and saves them" set_dns "9.9.9.9, 1.0.0.1"
check "the DNS row shows the new servers" demo_wait_prop settingsDnsSubtitle text "9.9.9.9, 1.0.0.1" 10
check "back leads to the profile" back_to profileScreen
check "the Home tab shows the connection button" open_tab navHome connectionButton
check "the button starts a connection" \
  demo_press_until connectionButton demo_prop_is_not connectionStatusText text "NOT CONNECTED"
check "connects" demo_wait_prop connectionStatusText text "YOU ARE CONNECTED" 60
check "resolv.conf names the DNS servers from the settings while connected" nameservers_are "9.9.9.9 1.0.0.1"

# Export while connected: a private file on the Desktop, the old one replaced.
exported="$desktop/seluvpn.conf"
check "the drawer opens the settings" open_settings_from_drawer
check "Export Config is reached by keyboard and pressed" tab_to_and_press settingsExport
check "the export dialog opens" demo_wait_prop exportDialog opened true 10
check "the dialog shows where the file went" demo_wait_prop exportPath text "$exported" 5
check "the exported file is readable by its owner only" file_mode_is "$exported" 600
check "the exported file is the connection's configuration" exported_is_config "$exported"
check "OK closes the dialog" demo_click exportOk
check "the dialog is closed" demo_wait_prop exportDialog opened false 10

# The support chat from the settings, signed in: the assistant's own answer.
check "AI Chat is reached by keyboard and opens the chat" tab_to_and_press settingsChat
check "the chat shows" demo_wait_visible chatScreen 10
check "the question is typed and sent with Enter" chat_send "How do I connect?"
check "the assistant answers how to connect" chat_message_starts 2 "### How to connect"
check "the send button works again after the answer" demo_wait_prop chatSend enabled true 10
check "back leads to the settings" back_to settingsScreen
check "back leads home" back_to connectionButton

check "the button starts a disconnection" \
  demo_press_until connectionButton demo_prop_is_not connectionStatusText text "YOU ARE CONNECTED"
check "disconnects" demo_wait_prop connectionStatusText text "NOT CONNECTED" 60
check "resolv.conf names its own servers again" nameservers_are "$before_servers"
check "resolv.conf is as before" test "$before" = "$(resolv_conf)"

# Sign-out from the settings, with its confirmation.
check "the drawer opens the settings again" open_settings_from_drawer
check "Logout is reached by keyboard and asks first" tab_to_and_press settingsLogout
check "the confirmation opens" demo_wait_prop logoutDialog opened true 10
check "the sign-out is confirmed" demo_click logoutDialogConfirm
check "the app goes home" demo_wait_visible connectionButton 30
check "the app is signed out" demo_wait_prop appDrawer signedIn false 30

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
