# shellcheck shell=bash
# Shared by the demo (scripts/run) and the end-to-end tests: starts the
# reference backend, the demo endpoint and the app, drives the app through its
# automation socket and stops everything it started.
#
# Set before sourcing: DEMO_BIN (folder of the built programs). Everything the
# functions start is recorded and ended by demo_stop_all, which callers run
# from an EXIT trap. The names of the items it presses and reads come from
# tests/e2e/object-names.sh.

DEMO_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/object-names.sh
source "$DEMO_LIB_DIR/../tests/e2e/object-names.sh"
DEMO_PIDS=()
DEMO_NETNS_PREFIX=""

# A private work folder for the next run; demo_stop_all removes it.
demo_new_work() {
  DEMO_WORK=$(mktemp -d /tmp/selu-demo.XXXXXX)
  chmod 700 "$DEMO_WORK"
}
demo_new_work

demo_log() { printf 'demo: %s\n' "$*" >&2; }

# Waits up to SECONDS for process PID to end; DEMO_WAITED holds the tenths of
# a second it took.
demo_wait_exit() {
  local pid=$1 seconds=$2
  for ((DEMO_WAITED = 0; DEMO_WAITED < seconds * 10; DEMO_WAITED++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Runs "$@" in the client namespace when there is one.
demo_in_client() {
  if [ -n "${DEMO_CLIENT_NS:-}" ]; then ip netns exec "$DEMO_CLIENT_NS" "$@"; else "$@"; fi
}

# Starts "$@" in a session of its own so that demo_stop_all can end it and its children.
demo_spawn() {
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 &
  DEMO_PIDS+=("$!")
  DEMO_LAST_PID=$!
}

# Polls the command that follows every 0.1 s for up to SECONDS while process
# PID lives; true once it succeeds.
demo_poll_while() {
  local pid=$1 seconds=$2 i
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits until FILE contains TEXT (or the process PID died, or TIMEOUT seconds passed).
demo_wait_log() {
  local file=$1 text=$2 pid=$3 timeout=${4:-30}
  demo_poll_while "$pid" "$timeout" grep -q -- "$text" "$file" && return 0
  demo_log "waited in vain for '$text' in $file:"
  tail -n 20 "$file" >&2 || true
  return 1
}

# The private network (root only): namespaces, WireGuard endpoint, web page and backend.
# Extra arguments go to the backend (for example --fault /free/connect=503).
demo_start_world() {
  local prefix=$1
  shift
  DEMO_NETNS_PREFIX=$prefix
  local vars
  vars=$("$DEMO_LIB_DIR/demo-netns" up "$prefix") || return 1
  eval "$vars"
  demo_spawn "$DEMO_WORK/page.log" ip netns exec "$DEMO_ENDPOINT_NS" "$DEMO_BIN/selu-demo-page" \
    --listen "$DEMO_TUNNEL_ADDR:80" --tunnel-network "$DEMO_TUNNEL_NETWORK"
  demo_wait_log "$DEMO_WORK/page.log" "serving on" "$DEMO_LAST_PID" || return 1
  # The server's address answers on 443 as a real server's would, so the app's
  # latency probe has something to reach.
  demo_spawn "$DEMO_WORK/probe.log" ip netns exec "$DEMO_ENDPOINT_NS" "$DEMO_BIN/selu-demo-page" \
    --listen "$DEMO_ENDPOINT_ADDR:443" --tunnel-network "$DEMO_TUNNEL_NETWORK"
  demo_wait_log "$DEMO_WORK/probe.log" "serving on" "$DEMO_LAST_PID" || return 1
  demo_spawn "$DEMO_WORK/backend.log" ip netns exec "$DEMO_ENDPOINT_NS" "$DEMO_BIN/selu-devbackend" \
    --listen "$DEMO_ENDPOINT_ADDR:8787" --db "$DEMO_WORK/backend.sqlite" --outbox "$DEMO_WORK/outbox.jsonl" \
    --endpoint "$DEMO_ENDPOINT_ADDR:$DEMO_WG_PORT" --wg-interface "$DEMO_WG_IF" "$@"
  demo_wait_log "$DEMO_WORK/backend.log" "listening on" "$DEMO_LAST_PID" || return 1
  DEMO_API_URL="http://$DEMO_ENDPOINT_ADDR:8787/api"
}

# The backend alone on loopback (no tunnel).
demo_start_local_backend() {
  demo_spawn "$DEMO_WORK/backend.log" "$DEMO_BIN/selu-devbackend" --listen 127.0.0.1:0 \
    --db "$DEMO_WORK/backend.sqlite" --outbox "$DEMO_WORK/outbox.jsonl" "$@"
  demo_wait_log "$DEMO_WORK/backend.log" "listening on" "$DEMO_LAST_PID" || return 1
  DEMO_API_URL=$(grep -o 'listening on http[^ ]*' "$DEMO_WORK/backend.log" | head -n 1 | sed 's/listening on //')
}

# Starts the app against DEMO_API_URL with its own data folders, a private
# Secret Service and the automation socket. Extra arguments go to the app.
# DEMO_APP_ENV may hold more VAR=value words for its environment.
demo_start_app() {
  local home="$DEMO_WORK/app"
  mkdir -p "$home/data" "$home/config" "$home/run"
  chmod 700 "$home/run"
  DEMO_SOCKET="$home/run/automation.sock"
  # A start that should not show the first-run onboarding says so.
  if [ "${DEMO_SKIP_ONBOARDING:-no}" = yes ] && [ ! -e "$home/data/SeluVPN/SeluVPN/preferences.json" ]; then
    mkdir -p "$home/data/SeluVPN/SeluVPN"
    printf '{"seen_onboarding":true}' >"$home/data/SeluVPN/SeluVPN/preferences.json"
  fi
  local in_client=()
  [ -n "${DEMO_CLIENT_NS:-}" ] && in_client=(ip netns exec "$DEMO_CLIENT_NS")
  # The keyring lives with the app's data, so a next start finds the sign-in again.
  # shellcheck disable=SC2086
  demo_spawn "$DEMO_WORK/app.log" "${in_client[@]}" env SELU_KEYRING_HOME="$home/keyring" \
    "$DEMO_LIB_DIR/with-secret-service" env \
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    SELUVPN_API_BASE_URL="$DEMO_API_URL" ${DEMO_APP_ENV:-} "$DEMO_BIN/seluvpn" --automation "$DEMO_SOCKET" "$@"
  DEMO_APP_PID=$DEMO_LAST_PID
  demo_poll_while "$DEMO_APP_PID" 30 demo_cmd '{"cmd":"ping"}' && return 0
  demo_log "the app did not open its automation socket:"
  tail -n 30 "$DEMO_WORK/app.log" >&2 || true
  return 1
}

# One automation command; prints the answer line.
demo_cmd() { "$DEMO_BIN/selu-automate" "$DEMO_SOCKET" "$1"; }

# Clicks the item named NAME. The app refuses a click whose press would not
# reach the item (a page still sliding in, a screen on top); try again for a
# few seconds, as a person would click again.
demo_click() {
  local i answer=""
  for ((i = 0; i < 50; i++)); do
    # Exit status 1 is a refusal (try again); 2 means the app did not answer.
    answer=$(demo_cmd "{\"cmd\":\"click\",\"name\":\"$1\"}") && return 0
    [ -n "$answer" ] || return 1
    sleep 0.2
  done
  demo_log "could not click $1: $(jq -r '.error' <<<"$answer")"
  return 1
}

# Types TEXT into the text field NAME as a person would: a click into it, then
# key by key. The command goes through standard input, so what is typed (a
# password, a token) never shows in the process list.
# A third argument "replace" selects what the field holds first, so TEXT replaces it.
# Like demo_click, it tries again while the app refuses the click into the
# field (a page still sliding in); nothing is typed before the click lands.
demo_type() {
  local i answer="" command
  command=$(jq -cn --arg name "$1" --arg text "$2" --arg how "${3:-}" \
    '{cmd: "type", name: $name, text: $text, replace: ($how == "replace")}')
  for ((i = 0; i < 50; i++)); do
    answer=$("$DEMO_BIN/selu-automate" "$DEMO_SOCKET" - <<<"$command") && return 0
    [ -n "$answer" ] || return 1
    sleep 0.2
  done
  demo_log "could not type into $1: $(jq -r '.error' <<<"$answer")"
  return 1
}

# Presses KEY (Return, Tab, Backtab, Escape, Backspace, Space) on whatever has the focus.
demo_key() { demo_cmd "{\"cmd\":\"key\",\"key\":\"$1\"}" | jq -e '.ok' >/dev/null; }

# Quits the app as the tray's Quit does and waits until it is gone. Its data
# folders stay, so the next demo_start_app is the same installation's next start.
demo_quit_app() {
  demo_cmd '{"cmd":"quit"}' >/dev/null 2>&1 || true
  demo_wait_exit "${DEMO_APP_PID:-0}" 30 && return 0
  demo_log "the app did not quit within 30 s; its log ends:"
  tail -n 20 "$DEMO_WORK/app.log" >&2 || true
  return 1
}

# Prints the value of PROPERTY of the item named NAME.
demo_prop() {
  demo_cmd "{\"cmd\":\"property\",\"name\":\"$1\",\"property\":\"$2\"}" | jq -r '.value'
}

demo_visible() { demo_cmd "{\"cmd\":\"find\",\"name\":\"$1\"}" | jq -e '.visible' >/dev/null; }

# Polls the command that follows every 0.2 s for up to SECONDS; true once it succeeds.
demo_poll() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 5; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

# Waits until PROPERTY of NAME equals EXPECTED; TIMEOUT in seconds.
demo_wait_prop() {
  local name=$1 property=$2 expected=$3 timeout=${4:-30}
  demo_poll "$timeout" demo_prop_is "$name" "$property" "$expected" && return 0
  demo_log "$name.$property is '$(demo_prop "$name" "$property" 2>/dev/null || true)', not '$expected', after ${timeout}s"
  return 1
}

demo_wait_visible() {
  local name=$1 timeout=${2:-30}
  demo_poll "$timeout" demo_visible "$name" && return 0
  demo_log "$name did not appear within ${timeout}s"
  return 1
}

# Presses NAME until the command that follows succeeds (polled for 5 s after
# each press, at most 4 presses). demo_click already waits out page
# transitions; a press is repeated only when nothing came of it.
demo_press_until() {
  local name=$1 tries
  shift
  for ((tries = 0; tries < 4; tries++)); do
    demo_click "$name" || true
    demo_poll 5 "$@" && return 0
  done
  demo_log "pressing $name never led to: $*"
  return 1
}

# True when PROPERTY of NAME equals TEXT.
demo_prop_is() { [ "$(demo_prop "$1" "$2")" = "$3" ]; }

# True while PROPERTY of NAME differs from TEXT.
demo_prop_is_not() { [ "$(demo_prop "$1" "$2")" != "$3" ]; }

demo_screenshot() { demo_cmd "{\"cmd\":\"screenshot\",\"path\":\"$1\"}" >/dev/null; }

# Ends everything this library started, then removes the private network.
demo_stop_all() {
  if [ -n "${DEMO_SOCKET:-}" ] && [ -S "$DEMO_SOCKET" ]; then
    demo_cmd '{"cmd":"quit"}' >/dev/null 2>&1 || true
    demo_wait_exit "${DEMO_APP_PID:-0}" 5 || true
  fi
  local pid
  for pid in "${DEMO_PIDS[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${DEMO_PIDS[@]}"; do
    demo_wait_exit "$pid" 5 || true
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  DEMO_PIDS=()
  if [ -n "$DEMO_NETNS_PREFIX" ]; then
    "$DEMO_LIB_DIR/demo-netns" down "$DEMO_NETNS_PREFIX" || true
    DEMO_NETNS_PREFIX=""
  fi
  rm -rf "$DEMO_WORK"
}
