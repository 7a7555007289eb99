#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# shellcheck disable=SC2016 # the single-quoted scripts expand in their own shell
# Benchmarks of the real program in network namespaces, each beside its
# reference in the same run:
#   connect  button press to "YOU ARE CONNECTED" against `wg-quick up` (wireguard-go)
#            of the same configuration in a namespace of its own
#   idle     the app's CPU per statistics interval (2 s) while connected and idle,
#            against the same time disconnected; resident memory after a minute connected
#   startup  start to first frame against a bare Qt Quick window of the same size
#
# Usage: run-benchmarks.sh [connect] [idle] [startup]    (all three when none is named)
# Environment: DEMO_BIN (the built programs, required), BENCH_ROUNDS (10),
# BENCH_IDLE_SECONDS (60), BENCH_STARTS (10), BENCH_RESULTS (file the figures are
# appended to). Needs root; exits 77 otherwise. Everything it starts is stopped
# when it ends, also on failure or Ctrl-C.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the benchmarks need root for their network namespaces"
  exit 77
fi
: "${DEMO_BIN:?DEMO_BIN must name the folder of the built programs}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
rounds=${BENCH_ROUNDS:-10}
idle_seconds=${BENCH_IDLE_SECONDS:-60}
starts=${BENCH_STARTS:-10}
parts=("$@")
[ "${#parts[@]}" -gt 0 ] || parts=(connect idle startup)
for part in "${parts[@]}"; do
  case "$part" in connect | idle | startup) ;; *) echo "unknown part '$part' (connect, idle, startup)" >&2; exit 2 ;; esac
done
for tool in wg-quick wireguard-go; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
if ! command -v nft >/dev/null && ! command -v iptables-restore >/dev/null; then
  echo "wg-quick needs nft or iptables-restore for a default route (apt-get install nftables)" >&2
  exit 2
fi

root=$(cd "$(dirname "$0")/../../.." && pwd)
# Names of our own, so that the demo or the end-to-end tests can run beside us.
export SELU_DEMO_WG_IF=selubenchep SELU_DEMO_VETH=sb
# shellcheck source=scripts/demo-lib.sh
source "$root/scripts/demo-lib.sh"

prefix=selu-bench
wq_ns=$prefix-wq
wq_if=sbwq0
wq_addr=10.66.0.254 # from the end of the tunnel pool, clear of what the backend hands out
child=""            # a program started for a start-up measurement, while it runs

stop_child() {
  [ -n "$child" ] || return 0
  kill -TERM -- "-$child" 2>/dev/null || true
  local i
  for ((i = 0; i < 50; i++)); do
    kill -0 "$child" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$child" 2>/dev/null || true
  wait "$child" 2>/dev/null || true
  child=""
}

remove_wq_namespace() {
  ip netns list | grep -qw "$wq_ns" || return 0
  ip netns exec "$wq_ns" wg-quick down "$DEMO_WORK/$wq_if.conf" >/dev/null 2>&1 || true
  # wg-quick started this wireguard-go; it ends with its interface, else we end it.
  local pid
  for pid in $(pgrep -x wireguard-go || true); do
    if tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qx "$wq_if"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  ip netns del "$wq_ns" 2>/dev/null || true
  rm -f "/var/run/wireguard/$wq_if.sock"
}

cleanup() {
  stop_child
  remove_wq_namespace
  demo_stop_all
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One benchmark at a time, and never while another copy of the app holds the
# tunnel interface (its state under /run/seluvpn is shared by every namespace).
exec 9>/run/selu-bench.lock
flock 9
# The wireguard-go serving the app's interface, if one runs.
app_wireguard_go() {
  local pid
  for pid in $(pgrep -x wireguard-go || true); do
    if tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qx seluvpn0; then
      echo "$pid"
      return 0
    fi
  done
}
tunnel_busy() { [ -n "$(app_wireguard_go)" ]; }
for ((i = 0; i < 600; i++)); do
  tunnel_busy || break
  [ "$i" -eq 0 ] && echo "waiting for another Selu VPN tunnel on this machine to end..."
  sleep 1
done
if tunnel_busy; then
  echo "another Selu VPN tunnel stayed up for 10 minutes; not measuring beside it" >&2
  exit 1
fi

results=${BENCH_RESULTS:-/dev/null}
result() {
  printf 'RESULT %s\n' "$*"
  printf '%s\n' "$*" >>"$results"
}

median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
list() { paste -sd ' ' -; }

now_ns() { date +%s%N; }

# Reports two sides measured in one run (a file of milliseconds each): every
# round, the medians and the ratio of the first side to the second.
side_by_side() {
  local what=$1 a=$2 a_file=$3 b=$4 b_file=$5 a_median b_median
  a_median=$(median <"$a_file")
  b_median=$(median <"$b_file")
  result "${what}_${a}_ms_each $(list <"$a_file")"
  result "${what}_${b}_ms_each $(list <"$b_file")"
  result "${what}_${a}_median_ms $a_median"
  result "${what}_${b}_median_ms $b_median"
  result "${what}_ratio_${a}_to_${b} $(awk -v x="$a_median" -v y="$b_median" 'BEGIN {printf "%.2f", x / y}')"
}

page_through_tunnel() {
  ip netns exec "$1" curl -s --max-time 10 "http://$DEMO_TUNNEL_ADDR/" | grep -q "came through the Selu VPN tunnel"
}

# The seluvpn process itself (below the namespace, D-Bus and env wrappers).
app_pid() { pgrep -s "$DEMO_APP_PID" -x seluvpn | head -n 1; }

cpu_ns() { "$DEMO_BIN/selu-bench-driver" cpu-ns "$1"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

start_home() {
  demo_start_app
  demo_wait_visible connectionButton 60
  demo_wait_prop connectionStatusText text "NOT CONNECTED" 30
  demo_wait_prop serverCard hasServer true 30
  # One untimed connect and disconnect (warm-up) before anything is measured.
  demo_click connectionButton
  demo_wait_prop connectionStatusText text "YOU ARE CONNECTED" 60
  demo_click connectionButton
  demo_wait_prop connectionStatusText text "NOT CONNECTED" 60
  sleep 2
}

# A namespace of its own for wg-quick, its veth joined to the endpoint
# namespace; the endpoint is reached at the same address as from the app's side.
make_wq_namespace() {
  local veth_wq=sbq$$a veth_ep=sbq$$b
  ip netns add "$wq_ns"
  mkdir -p "/etc/netns/$wq_ns"
  ip link add "$veth_wq" type veth peer name "$veth_ep"
  ip link set "$veth_wq" netns "$wq_ns"
  ip link set "$veth_ep" netns "$DEMO_ENDPOINT_NS"
  ip -n "$wq_ns" link set lo up
  ip -n "$wq_ns" addr add 10.232.0.2/24 dev "$veth_wq"
  ip -n "$DEMO_ENDPOINT_NS" addr add 10.232.0.1/24 dev "$veth_ep"
  ip -n "$wq_ns" link set "$veth_wq" up
  ip -n "$DEMO_ENDPOINT_NS" link set "$veth_ep" up
  ip -n "$wq_ns" route add default via 10.232.0.1

  # The configuration the backend hands the app (its default seed), with a key
  # of its own registered on the endpoint, and no DNS line.
  local key server_key
  key=$(wg genkey)
  server_key=$(ip netns exec "$DEMO_ENDPOINT_NS" wg show "$DEMO_WG_IF" public-key)
  ip netns exec "$DEMO_ENDPOINT_NS" wg set "$DEMO_WG_IF" peer "$(printf '%s' "$key" | wg pubkey)" \
    allowed-ips "$wq_addr/32"
  (
    umask 077
    cat >"$DEMO_WORK/$wq_if.conf" <<CONF
[Interface]
PrivateKey = $key
Address = $wq_addr/32
MTU = 1420

[Peer]
PublicKey = $server_key
AllowedIPs = 0.0.0.0/0, ::/0
Endpoint = $DEMO_ENDPOINT_ADDR:$DEMO_WG_PORT
PersistentKeepalive = 25
CONF
  )
}

# Times ROUNDS runs of `wg-quick up` inside the namespace, one per line in ms.
wg_quick_times() {
  ip netns exec "$wq_ns" env WG_QUICK_USERSPACE_IMPLEMENTATION=wireguard-go bash -c '
    set -euo pipefail
    conf=$1 rounds=$2 log=$3
    for ((i = 0; i < rounds; i++)); do
      t0=$(date +%s%N)
      wg-quick up "$conf" >>"$log" 2>&1
      t1=$(date +%s%N)
      echo $(((t1 - t0) / 1000000))
      wg-quick down "$conf" >>"$log" 2>&1
      sleep 2
    done
  ' _ "$DEMO_WORK/$wq_if.conf" "$rounds" "$DEMO_WORK/wg-quick.log"
}

bench_connect() {
  echo "== connect: button press to connected, against wg-quick up (wireguard-go), $rounds rounds each"
  demo_start_world "$prefix"
  start_home
  "$DEMO_BIN/selu-bench-driver" connect-times "$DEMO_SOCKET" "$rounds" | awk '{print $2}' >"$DEMO_WORK/app.ms"
  # The figures only count if the tunnel they timed carries traffic.
  demo_click connectionButton
  demo_wait_prop connectionStatusText text "YOU ARE CONNECTED" 60
  page_through_tunnel "$DEMO_CLIENT_NS" || { echo "the app's tunnel does not carry the page" >&2; return 1; }
  demo_click connectionButton
  demo_wait_prop connectionStatusText text "NOT CONNECTED" 60

  make_wq_namespace
  wg_quick_times >"$DEMO_WORK/wq.ms"
  ip netns exec "$wq_ns" env WG_QUICK_USERSPACE_IMPLEMENTATION=wireguard-go \
    wg-quick up "$DEMO_WORK/$wq_if.conf" >>"$DEMO_WORK/wg-quick.log" 2>&1
  page_through_tunnel "$wq_ns" || { echo "the wg-quick tunnel does not carry the page" >&2; return 1; }
  ip netns exec "$wq_ns" wg-quick down "$DEMO_WORK/$wq_if.conf" >>"$DEMO_WORK/wg-quick.log" 2>&1

  side_by_side connect app "$DEMO_WORK/app.ms" wgquick "$DEMO_WORK/wq.ms"
  remove_wq_namespace
  demo_stop_all
  DEMO_WORK=$(mktemp -d /tmp/selu-demo.XXXXXX)
}

bench_idle() {
  echo "== idle: CPU per statistics interval (2 s) over ${idle_seconds} s connected against ${idle_seconds} s disconnected; resident memory"
  demo_start_world "$prefix"
  start_home
  local pid
  pid=$(app_pid)
  [ -n "$pid" ] || { echo "cannot find the seluvpn process" >&2; return 1; }
  sleep 5 # the home page's first loads and animations are over
  local rss_disconnected c0 c1 c2 c3 w0 w1 w2 w3
  rss_disconnected=$(rss_kib "$pid")
  w0=$(now_ns); c0=$(cpu_ns "$pid")
  sleep "$idle_seconds"
  w1=$(now_ns); c1=$(cpu_ns "$pid")

  demo_click connectionButton
  demo_wait_prop connectionStatusText text "YOU ARE CONNECTED" 60
  local connected_at
  connected_at=$(now_ns)
  sleep 4 # past the connect itself and the first, baseline readings
  w2=$(now_ns); c2=$(cpu_ns "$pid")
  sleep "$idle_seconds"
  w3=$(now_ns); c3=$(cpu_ns "$pid")
  local rss_connected wg_rss="" wg_pid="" connected_for
  rss_connected=$(rss_kib "$pid")
  connected_for=$(((w3 - connected_at) / 1000000000))
  wg_pid=$(app_wireguard_go)
  [ -z "$wg_pid" ] || wg_rss=$(rss_kib "$wg_pid" 2>/dev/null || true)
  local data
  data=$(demo_prop compactStatData value)
  [[ "$data" =~ [0-9] ]] || { echo "the statistics show no data used ('$data')" >&2; return 1; }
  demo_click connectionButton
  demo_wait_prop connectionStatusText text "NOT CONNECTED" 60

  awk -v c0="$c0" -v c1="$c1" -v c2="$c2" -v c3="$c3" -v w0="$w0" -v w1="$w1" -v w2="$w2" -v w3="$w3" '
    BEGIN {
      idle = (c1 - c0) / (w1 - w0) * 2e9      # CPU ns per 2 s disconnected
      conn = (c3 - c2) / (w3 - w2) * 2e9      # CPU ns per 2 s connected
      printf "idle_disconnected_cpu_ms_per_2s %.3f\n", idle / 1e6
      printf "idle_connected_cpu_ms_per_2s %.3f\n", conn / 1e6
      # The whole process: polling, and whatever else runs while connected.
      printf "connected_minus_disconnected_cpu_ms_per_2s %.3f\n", (conn - idle) / 1e6
    }' | while read -r line; do result "$line"; done
  result "rss_disconnected_kib $rss_disconnected"
  result "rss_connected_kib $rss_connected (after ${connected_for} s connected)"
  [ -z "$wg_rss" ] || result "rss_tunnel_wireguard_go_kib $wg_rss"
  demo_stop_all
  DEMO_WORK=$(mktemp -d /tmp/selu-demo.XXXXXX)
}

# Qt's render loop logs each frame it renders; the first such line, stamped by
# Qt's logging, marks the first frame. The start is stamped just before exec.
frame_env=(QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true"
  QT_MESSAGE_PATTERN="%{time yyyy-MM-ddTHH:mm:ss.zzz} %{category} %{message}")

# Starts "$@" (the program last, through `exec`) and prints ms to its first frame.
first_frame_ms() {
  local log=$1
  shift
  : >"$log"
  setsid "$@" >"$log" 2>&1 &
  child=$!
  local i line=""
  for ((i = 0; i < 600; i++)); do
    line=$(grep -m 1 'qt.scenegraph.time.renderloop' "$log" || true)
    [ -n "$line" ] && break
    kill -0 "$child" 2>/dev/null || break
    sleep 0.05
  done
  stop_child
  if [ -z "$line" ]; then
    echo "no first frame in $log:" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  local start frame
  start=$(cat "$log.start")
  frame=$(date -d "${line%% *}" +%s%N)
  echo $(((frame - start) / 1000000))
}

bench_startup() {
  echo "== startup: start to first frame of seluvpn against a bare Qt Quick window (420x760), $starts starts each, alternating"
  demo_start_world "$prefix"
  local home="$DEMO_WORK/app"
  mkdir -p "$home/data/SeluVPN/SeluVPN" "$home/config"
  printf '{"seen_onboarding":true}' >"$home/data/SeluVPN/SeluVPN/preferences.json"
  local i
  : >"$DEMO_WORK/app.ms"
  : >"$DEMO_WORK/bare.ms"
  for ((i = 0; i < starts; i++)); do
    first_frame_ms "$DEMO_WORK/start-app.log" ip netns exec "$DEMO_CLIENT_NS" "$root/scripts/with-secret-service" \
      env XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" SELUVPN_API_BASE_URL="$DEMO_API_URL" \
      "${frame_env[@]}" bash -c 'date +%s%N >"$0"; exec "$@"' "$DEMO_WORK/start-app.log.start" \
      "$DEMO_BIN/seluvpn" >>"$DEMO_WORK/app.ms"
    first_frame_ms "$DEMO_WORK/start-bare.log" ip netns exec "$DEMO_CLIENT_NS" \
      env "${frame_env[@]}" bash -c 'date +%s%N >"$0"; exec "$@"' "$DEMO_WORK/start-bare.log.start" \
      "$DEMO_BIN/selu-bench-window" >>"$DEMO_WORK/bare.ms"
  done
  side_by_side first_frame app "$DEMO_WORK/app.ms" bare "$DEMO_WORK/bare.ms"
  demo_stop_all
  DEMO_WORK=$(mktemp -d /tmp/selu-demo.XXXXXX)
}

echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), kernel $(uname -r)"
for part in "${parts[@]}"; do
  "bench_$part"
done
