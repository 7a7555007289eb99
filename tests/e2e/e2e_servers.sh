#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# End to end through the real program: a free user opens the Servers tab,
# searches a city, picks it and is connected to that server through the real
# WireGuard endpoint; a second pick while connected switches servers; the
# Stats tab shows the session's live numbers and charts. The app is driven
# through its automation socket as a person would press, type and read it.
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/e2e/e2e-lib.sh
source "$root/tests/e2e/e2e-lib.sh"
# The scenario starts past the first-run onboarding.
export DEMO_SKIP_ONBOARDING=yes

# The backend's own record of the live free session: the server it was granted on.
backend_session_server_is() {
  local want=$1 i got=""
  for ((i = 0; i < 50; i++)); do
    got=$(sqlite3 -readonly "$DEMO_WORK/backend.sqlite" "SELECT group_concat(server_id) FROM free_sessions" 2>/dev/null || true)
    [ "$got" = "$want" ] && return 0
    sleep 0.2
  done
  echo "the backend's free sessions are on server(s) '$got', not '$want'"
  return 1
}

# Counts every packet the client sends to the endpoint's namespace beside the
# WireGuard flow and the backend's API (which the firewall lets through on
# purpose): traffic in the clear.
watch_clear_packets() {
  local dev
  dev=$(ip -n "$DEMO_ENDPOINT_NS" -o -4 addr show | awk -v a="$DEMO_GATEWAY_ADDR/" 'index($4, a) == 1 {print $2}')
  ip netns exec "$DEMO_ENDPOINT_NS" nft -f - <<RULES
table netdev selu_watch {}
delete table netdev selu_watch
table netdev selu_watch {
  counter clear {}
  chain ingress {
    type filter hook ingress device "$dev" priority 0; policy accept;
    ip saddr $DEMO_CLIENT_ADDR udp dport $DEMO_WG_PORT return
    ip saddr $DEMO_CLIENT_ADDR tcp dport 8787 return
    ip saddr $DEMO_CLIENT_ADDR counter name "clear"
  }
}
RULES
}
clear_packets_are() {
  local n
  n=$(ip netns exec "$DEMO_ENDPOINT_NS" nft list counter netdev selu_watch clear | grep -o 'packets [0-9]*' | cut -d' ' -f2)
  [ "$n" = "$1" ] || { echo "$n packets left in the clear"; return 1; }
}

# Traffic while the tunnel moves: a ping every 20 ms and a new connection
# every 100 ms to the endpoint's address, each packet on its own.
start_prober() {
  rm -f "$DEMO_WORK/prober.stop"
  ip netns exec "$DEMO_CLIENT_NS" ping -n -q -i 0.02 "$DEMO_ENDPOINT_ADDR" >/dev/null 2>&1 &
  PROBER_PING=$!
  (while [ ! -e "$DEMO_WORK/prober.stop" ]; do
    ip netns exec "$DEMO_CLIENT_NS" curl -s --max-time 0.1 "http://$DEMO_ENDPOINT_ADDR:443/" >/dev/null || true
    sleep 0.1
  done) &
  PROBER_LOOP=$!
}
stop_prober() {
  touch "$DEMO_WORK/prober.stop"
  kill "$PROBER_PING" 2>/dev/null || true
  wait "$PROBER_PING" "$PROBER_LOOP" 2>/dev/null || true
}

# The number of server rows the list holds.
list_count_is() { demo_wait_prop "$SERVER_LIST" count "$1" 10; }

# Reads the Stats tab while traffic flows through the tunnel, until every
# live figure holds a number and both charts have at least two samples.
stats_tab_goes_live() {
  local i down up ping data duration down_n up_n
  for ((i = 0; i < 60; i++)); do
    ip netns exec "$DEMO_CLIENT_NS" curl -s --max-time 2 "http://$DEMO_TUNNEL_ADDR/" >/dev/null || true
    down=$(demo_prop "$STATS_DOWN" text 2>/dev/null || true)
    up=$(demo_prop "$STATS_UP" text 2>/dev/null || true)
    ping=$(demo_prop "$STATS_PING" text 2>/dev/null || true)
    data=$(demo_prop "$STATS_DATA" text 2>/dev/null || true)
    duration=$(demo_prop "$STATS_TIMER" elapsedText 2>/dev/null || true)
    down_n=$(demo_prop "$STATS_DOWN_CHART" samples | jq length 2>/dev/null || echo 0)
    up_n=$(demo_prop "$STATS_UP_CHART" samples | jq length 2>/dev/null || echo 0)
    if [[ "$down" =~ [0-9] && "$up" =~ [0-9] && "$ping" =~ [0-9] && "$data" =~ [0-9] && "$duration" =~ [1-9] ]] &&
      ((down_n >= 2 && up_n >= 2)); then
      echo "Stats tab after $((i / 2)) s: down $down, up $up, ping $ping, data used $data, timer at $duration, chart samples $down_n/$up_n"
      return 0
    fi
    sleep 0.5
  done
  echo "the Stats tab never went live (down '$down', up '$up', ping '$ping', data '$data', timer at '$duration' ms, samples $down_n/$up_n)"
  return 1
}

# Scenario: a free user picks a server on the Servers tab, connects to it,
# switches to another with the keyboard and reads the Stats tab.
demo_start_world selu-e2e
before=$(netns_state)
demo_start_app
check "home page shows the connection button" demo_wait_visible "$CONNECT_BUTTON" 60
check "starts disconnected" demo_wait_prop "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED" 30

check "the Servers tab opens on the server list" \
  demo_press_until "$NAV_SERVERS" demo_prop_is "$SERVERS_SCREEN" status list
# The free tier's available servers of the demo seed: Nairobi, New York,
# London, Amsterdam and Johannesburg (Lagos is full, Paris in maintenance).
check "the list holds every server the free tier can use" list_count_is 5
check "a search for a city" demo_type "$SERVER_SEARCH" "  JOHANNES "
check "narrows the list to that city" demo_wait_prop "$SERVER_SEARCH_CLEAR" visible true 10
check "only Johannesburg is left" list_count_is 1
check "its row is on screen" demo_wait_visible "${SERVER_ROW}country:ZA_8" 10
check "a search that matches nothing" demo_type "$SERVER_SEARCH" "atlantis" replace
check "says so with the query" demo_wait_prop "$SERVERS_NO_MATCH" text 'No servers match "atlantis"' 10
check "the search again" demo_type "$SERVER_SEARCH" "johannes" replace
check "picking the row connects to it" \
  demo_press_until "${SERVER_ROW}country:ZA_8" demo_prop_is_not "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED"
check "the pick goes back to Home and connects" wait_connected
check "the home page shows the picked server" demo_wait_prop "$SERVER_CARD_TITLE" text "South Africa, Johannesburg" 10
check "the backend granted the session on the picked server" backend_session_server_is 8
check "the endpoint's page answers through the tunnel" page_through_tunnel

check "the Stats tab opens" demo_press_until "$NAV_STATS" demo_visible "$STATS_SCREEN"
check "the Stats tab shows the picked server" demo_wait_prop "$STATS_SERVER" text "Johannesburg (ZA)" 10
# The demo's catalogue names the one WireGuard endpoint's address for every server.
check "the Stats tab shows the server's address" demo_wait_prop "$STATS_ADDRESS" text "$DEMO_ENDPOINT_ADDR" 10
check "the Stats tab shows live rates, ping, data used, timer and charts" stats_tab_goes_live

# Picking another server while connected moves the tunnel: the firewall's
# block holds from the old tunnel's end to the new one's start, so nothing
# leaves in the clear meanwhile (kill switch off, as by default).
check "back on the Servers tab" demo_press_until "$NAV_SERVERS" demo_prop_is "$SERVERS_SCREEN" status list
check "a search for another city" demo_type "$SERVER_SEARCH" "london" replace
check "narrows the list to London" list_count_is 1
check "London's row is on screen" demo_wait_visible "${SERVER_ROW}country:GB_3" 10
watch_clear_packets
start_prober
sleep 0.5
check "Enter in the search field picks the match" demo_key Return
check "the switch lands on London" demo_wait_prop "$SERVER_CARD_TITLE" text "UK, London" 10
check "connected again after the switch" wait_connected
sleep 0.5
stop_prober
check "not one packet left in the clear during the switch" clear_packets_are 0
check "the backend moved the session to the new server" backend_session_server_is 3
check "the endpoint's page answers through the new tunnel" page_through_tunnel
check "the Stats tab follows the new server" \
  demo_press_until "$NAV_STATS" demo_prop_is "$STATS_SERVER" text "London (GB)"

check "home again" demo_press_until "$NAV_HOME" demo_visible "$CONNECT_BUTTON"
check "the button disconnects" press_to_disconnect
check "disconnects through the UI" wait_disconnected
check "the Stats tab falls back to dashes" demo_press_until "$NAV_STATS" demo_prop_is "$STATS_DOWN" text "—"
check "routes, links and resolv.conf are as before" netns_as_before "$before"

e2e_summary
