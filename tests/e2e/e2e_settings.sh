#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# End to end through the real program: settings, the profile tab and the
# support chat, driven through the automation socket as a person would. The
# DNS servers typed into the settings reach the client namespace's resolv.conf
# while connected and leave it as it was after; the chat answers from the
# reference backend's assistant; the exported configuration is private.
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/e2e/e2e-lib.sh
source "$root/tests/e2e/e2e-lib.sh"

resolv_conf() { cat "/etc/netns/$DEMO_CLIENT_NS/resolv.conf"; }
nameservers() { resolv_conf | awk '$1 == "nameserver" { print $2 }' | paste -sd ' ' -; }
nameservers_are() {
  local now
  now=$(nameservers)
  [ "$now" = "$1" ] || { echo "nameservers: '$now', expected '$1'"; return 1; }
}

# Sends TEXT from the chat's field with Enter.
chat_send() { demo_type "$CHAT_INPUT" "$1" && demo_key Return; }
# Waits for the chat's message INDEX and checks that it starts with TEXT.
chat_message_starts() {
  local index=$1 text=$2 i content=""
  for ((i = 0; i < 150; i++)); do
    content=$(demo_prop "${CHAT_BUBBLE}$index" content 2>/dev/null || true)
    [ -n "$content" ] && [ "$content" != null ] && break
    sleep 0.2
  done
  [[ "$content" == "$text"* ]] || { echo "message $index: '${content:0:80}'"; return 1; }
}

open_tab() { demo_click "$1" && demo_wait_visible "$2" 10; }
set_dns() {
  demo_click "$SETTINGS_DNS" && demo_wait_prop "$DNS_DIALOG" opened true 10 &&
    demo_type "$DNS_FIELD" "$1" replace && demo_click "$DNS_SAVE" && demo_wait_prop "$DNS_DIALOG" opened false 10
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
check "home page shows the connection button" demo_wait_visible "$CONNECT_BUTTON" 60

# Signed out, the chat opened from the drawer says the assistant needs an account.
check "the drawer opens the support chat" open_from_drawer "$DRAWER_CHAT" "$CHAT_SCREEN"
check "the chat greets" chat_message_starts 0 "Hi! I'm SeluBot, your VPN assistant."
check "a question is typed and sent with Enter" chat_send "How do I connect?"
check "signed out, the answer asks to log in" chat_message_starts 2 "Please log in to use AI chat."
check "back leads home" back_to "$CONNECT_BUTTON"

# Signed in with a three-device premium token.
check "the drawer and the sign-in screen lead to the token screen" open_token_screen
check "a token is typed and sent" activate_typed SELU-TEAM-DEMO-0006
check "the token activates and the app goes home" demo_wait_visible "$CONNECT_BUTTON" 60
check "the app is signed in" demo_wait_prop "$APP_DRAWER" signedIn true 30

# The Profile tab is the real profile, and leads to the settings.
check "the Profile tab opens the profile" open_tab "$NAV_PROFILE" "$PROFILE_SCREEN"
check "the profile shows the premium plan" demo_wait_prop "$PROFILE_PLAN" text "PREMIUM" 30
check "the profile's header carries PRO" demo_wait_visible "$PROFILE_PRO" 10
check "the profile's Settings row opens the settings" demo_click "$PROFILE_SETTINGS"
check "the settings screen shows" demo_wait_visible "$SETTINGS_SCREEN" 10
check "the account card shows the plan" demo_wait_prop "$SETTINGS_PLAN" text "PREMIUM" 30
check "the account card shows the devices" demo_wait_prop "$SETTINGS_DEVICES" text "3 devices allowed" 10

# Custom DNS servers, typed into the DNS dialog.
check "the DNS dialog takes typed servers and saves them" set_dns "9.9.9.9, 1.0.0.1"
check "the DNS row shows the new servers" demo_wait_prop "$SETTINGS_DNS_SUBTITLE" text "9.9.9.9, 1.0.0.1" 10
check "back leads to the profile" back_to "$PROFILE_SCREEN"
check "the Home tab shows the connection button" open_tab "$NAV_HOME" "$CONNECT_BUTTON"
check "the button starts a connection" press_to_connect
check "connects" wait_connected
check "resolv.conf names the DNS servers from the settings while connected" nameservers_are "9.9.9.9 1.0.0.1"

# Export while connected: a private file on the Desktop, the old one replaced.
exported="$desktop/seluvpn.conf"
check "the drawer opens the settings" open_from_drawer "$DRAWER_SETTINGS" "$SETTINGS_SCREEN"
check "Export Config is reached by keyboard and pressed" tab_to_and_press "$SETTINGS_EXPORT"
check "the export dialog opens" demo_wait_prop "$EXPORT_DIALOG" opened true 10
check "the dialog shows where the file went" demo_wait_prop "$EXPORT_PATH" text "$exported" 5
check "the exported file is readable by its owner only" file_mode_is "$exported" 600
check "the exported file is the connection's configuration" exported_is_config "$exported"
check "OK closes the dialog" demo_click "$EXPORT_OK"
check "the dialog is closed" demo_wait_prop "$EXPORT_DIALOG" opened false 10

# The support chat from the settings, signed in: the assistant's own answer.
check "AI Chat is reached by keyboard and opens the chat" tab_to_and_press "$SETTINGS_CHAT"
check "the chat shows" demo_wait_visible "$CHAT_SCREEN" 10
check "the question is typed and sent with Enter" chat_send "How do I connect?"
check "the assistant answers how to connect" chat_message_starts 2 "### How to connect"
check "the send button works again after the answer" demo_wait_prop "$CHAT_SEND" enabled true 10
check "back leads to the settings" back_to "$SETTINGS_SCREEN"
check "back leads home" back_to "$CONNECT_BUTTON"

check "the button starts a disconnection" press_to_disconnect
check "disconnects" wait_disconnected
check "resolv.conf names its own servers again" nameservers_are "$before_servers"
check "resolv.conf is as before" test "$before" = "$(resolv_conf)"

# Sign-out from the settings, with its confirmation.
check "the drawer opens the settings again" open_from_drawer "$DRAWER_SETTINGS" "$SETTINGS_SCREEN"
check "Logout is reached by keyboard and asks first" tab_to_and_press "$SETTINGS_LOGOUT"
check "the confirmation opens" demo_wait_prop "$LOGOUT_DIALOG" opened true 10
check "the sign-out is confirmed" demo_click "$LOGOUT_CONFIRM"
check "the app goes home" demo_wait_visible "$CONNECT_BUTTON" 30
check "the app is signed out" demo_wait_prop "$APP_DRAWER" signedIn false 30

e2e_summary
