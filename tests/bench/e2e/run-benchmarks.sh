#!/usr/bin/env bash
# shellcheck disable=SC2119 # demo_start_app takes no arguments of the script's
# shellcheck disable=SC2016 # the single-quoted scripts expand in their own shell
# Benchmarks of the real program in network namespaces, each beside its
# reference in the same run:
#   connect  button press to "YOU ARE CONNECTED" against `wg-quick up` (wireguard-go)
#            of the same configuration in a namespace of its own
#   idle     the app's CPU per statistics interval (2 s) while connected and idle,
#            against the same time disconnected; resident memory after a minute connected
#            and with the window closed to the tray and minimised; resident memory
#            after a minute connected against a bare Qt Quick window's
#   startup  start to first frame against a bare Qt Quick window of the same size
#   soak     BENCH_SOAK_SECONDS connected with light traffic through the tunnel and
#            the statistics polling: resident memory and open descriptors over time
#
# Usage: run-benchmarks.sh [connect] [idle] [startup] [soak]
#        (connect, idle and startup when none is named; the soak is long)
# Environment: DEMO_BIN (the built programs, required), BENCH_ROUNDS (10),
# BENCH_IDLE_SECONDS (60), BENCH_STARTS (10), BENCH_SOAK_SECONDS (1800),
# BENCH_RESULTS (file the figures are appended to), BENCH_APP_LOG (file the
# app's log of each part is copied to). Needs root; exits 77
# otherwise. Everything it starts is stopped when it ends, also on failure or Ctrl-C.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
# Names of our own, so that the demo or the end-to-end tests can run beside us.
export SELU_DEMO_WG_IF=selubenchep SELU_DEMO_VETH=sb
# A returning user: the home page first, not the first-run onboarding.
export DEMO_SKIP_ONBOARDING=yes
E2E_SUITE="the benchmarks"
# shellcheck source=tests/e2e/e2e-lib.sh
source "$root/tests/e2e/e2e-lib.sh"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
rounds=${BENCH_ROUNDS:-10}
idle_seconds=${BENCH_IDLE_SECONDS:-60}
starts=${BENCH_STARTS:-10}
soak_seconds=${BENCH_SOAK_SECONDS:-1800}
parts=("$@")
[ "${#parts[@]}" -gt 0 ] || parts=(connect idle startup)
for part in "${parts[@]}"; do
  case "$part" in
    connect | idle | startup | soak) ;;
    *) echo "unknown part '$part' (connect, idle, startup, soak)" >&2; exit 2 ;;
  esac
done
for tool in wg-quick wireguard-go; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
if ! command -v nft >/dev/null && ! command -v iptables-restore >/dev/null; then
  echo "wg-quick needs nft or iptables-restore for a default route (apt-get install nftables)" >&2
  exit 2
fi

prefix=selu-bench
wq_ns=$prefix-wq
wq_if=sbwq0
wq_addr=10.66.0.254 # from the end of the tunnel pool, clear of what the backend hands out
child=""            # a program started for a start-up measurement, while it runs
bare_pid=""         # the bare window measured for memory beside the app, while it runs

stop_child() {
  [ -n "$child" ] || return 0
  kill -TERM -- "-$child" 2>/dev/null || true
  demo_wait_exit "$child" 5 || true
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

stop_bare() {
  [ -n "$bare_pid" ] || return 0
  kill -TERM -- "-$bare_pid" 2>/dev/null || true
  wait "$bare_pid" 2>/dev/null || true
  bare_pid=""
}

# BENCH_APP_LOG=FILE keeps the app's log of the run, for a profile of where the time went.
# Each part's log is added after the last's.
[ -z "${BENCH_APP_LOG:-}" ] || : >"$BENCH_APP_LOG"
keep_app_log() { [ -z "${BENCH_APP_LOG:-}" ] || cat "$DEMO_WORK/app.log" >>"$BENCH_APP_LOG" 2>/dev/null || true; }

E2E_AT_EXIT+=(keep_app_log stop_child stop_bare remove_wq_namespace)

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

# One click on the big button (no second press: the measured flow is one
# press), then the status it leads to.
connect_by_click() { demo_click "$CONNECT_BUTTON" && wait_connected; }
disconnect_by_click() { demo_click "$CONNECT_BUTTON" && wait_disconnected; }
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

cpu_ns() { "$DEMO_BIN/selu-bench-driver" cpu-ns "$1"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
fd_count() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }

# Where a process's resident memory lies: anonymous memory (heap and other
# private allocations) and each mapped file, the largest first.
rss_breakdown() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]"; next }
    /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) if (rss[n] > 0) printf "%d %s\n", rss[n], n }' "/proc/$1/smaps" |
    sort -rn | head -n "${2:-15}"
}

# The window's state, as its close button (closed to the tray), the window
# manager's minimise or the tray's "Show Selu VPN" would set it.
window_state() { demo_cmd "{\"cmd\":\"window\",\"state\":\"$1\"}" | jq -e '.ok' >/dev/null; }

# CPU ms per statistics interval (2 s) of PID over SECONDS of wall time.
cpu_per_interval() {
  local pid=$1 seconds=$2 c0 c1 w0 w1
  w0=$(now_ns); c0=$(cpu_ns "$pid")
  sleep "$seconds"
  w1=$(now_ns); c1=$(cpu_ns "$pid")
  awk -v c0="$c0" -v c1="$c1" -v w0="$w0" -v w1="$w1" 'BEGIN {printf "%.3f\n", (c1 - c0) / (w1 - w0) * 2e3}'
}

# Starts the app on its home page, warmed up; home_pid is the seluvpn process.
start_home() {
  demo_start_app
  demo_wait_visible "$CONNECT_BUTTON" 60
  demo_wait_prop "$STATUS_TEXT" text "$SAYS_NOT_CONNECTED" 30
  demo_wait_prop "$SERVER_CARD" hasServer true 30
  # One untimed connect and disconnect (warm-up) before anything is measured.
  connect_by_click
  disconnect_by_click
  sleep 2
  home_pid=$(app_pid)
  [ -n "$home_pid" ] || { echo "cannot find the seluvpn process" >&2; return 1; }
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
  connect_by_click
  page_through_tunnel || { echo "the app's tunnel does not carry the page" >&2; return 1; }
  disconnect_by_click

  make_wq_namespace
  wg_quick_times >"$DEMO_WORK/wq.ms"
  ip netns exec "$wq_ns" env WG_QUICK_USERSPACE_IMPLEMENTATION=wireguard-go \
    wg-quick up "$DEMO_WORK/$wq_if.conf" >>"$DEMO_WORK/wg-quick.log" 2>&1
  page_through_tunnel "$wq_ns" || { echo "the wg-quick tunnel does not carry the page" >&2; return 1; }
  ip netns exec "$wq_ns" wg-quick down "$DEMO_WORK/$wq_if.conf" >>"$DEMO_WORK/wg-quick.log" 2>&1

  side_by_side connect app "$DEMO_WORK/app.ms" wgquick "$DEMO_WORK/wq.ms"
  remove_wq_namespace
}

bench_idle() {
  echo "== idle: CPU per statistics interval (2 s) over ${idle_seconds} s each: disconnected; connected with the window shown, closed to the tray and minimised; resident memory against a bare Qt Quick window"
  demo_start_world "$prefix"
  start_home
  local pid=$home_pid
  sleep 5 # the home page's first loads and animations are over
  local rss_disconnected disconnected shown hidden minimised
  rss_disconnected=$(rss_kib "$pid")
  disconnected=$(cpu_per_interval "$pid" "$idle_seconds")

  connect_by_click
  local connected_at
  connected_at=$(now_ns)
  # The floor for memory: a bare Qt Quick window of the same size, started
  # now in the same namespace and read at the same moment as the app.
  setsid ip netns exec "$DEMO_CLIENT_NS" "$DEMO_BIN/selu-bench-window" >"$DEMO_WORK/bare.log" 2>&1 &
  bare_pid=$!
  sleep 4 # past the connect itself and the first, baseline readings
  shown=$(cpu_per_interval "$pid" "$idle_seconds")
  local rss_connected wg_rss="" wg_pid="" connected_for bare_rss bare
  rss_connected=$(rss_kib "$pid")
  connected_for=$((($(now_ns) - connected_at) / 1000000000))
  bare=$(pgrep -s "$bare_pid" -f "$DEMO_BIN/selu-bench-window" | head -n 1)
  bare_rss=$(rss_kib "$bare")
  rss_breakdown "$pid" >"$DEMO_WORK/app.smaps"
  rss_breakdown "$bare" >"$DEMO_WORK/bare.smaps"
  stop_bare
  wg_pid=$(app_wireguard_go)
  [ -z "$wg_pid" ] || wg_rss=$(rss_kib "$wg_pid" 2>/dev/null || true)
  local data
  data=$(demo_prop "$STAT_DATA" value)
  [[ "$data" =~ [0-9] ]] || { echo "the statistics show no data used ('$data')" >&2; return 1; }

  window_state hidden
  sleep 2
  hidden=$(cpu_per_interval "$pid" "$idle_seconds")
  window_state shown
  sleep 2
  window_state minimized
  sleep 2
  minimised=$(cpu_per_interval "$pid" "$idle_seconds")
  window_state shown
  demo_wait_prop "$STATUS_TEXT" text "$SAYS_CONNECTED" 10
  disconnect_by_click

  result "idle_disconnected_cpu_ms_per_2s $disconnected"
  result "idle_connected_cpu_ms_per_2s $shown"
  result "idle_connected_hidden_cpu_ms_per_2s $hidden"
  result "idle_connected_minimised_cpu_ms_per_2s $minimised"
  # The whole process: polling, and whatever else runs while connected.
  result "connected_minus_disconnected_cpu_ms_per_2s $(awk -v a="$shown" -v b="$disconnected" 'BEGIN {printf "%.3f", a - b}')"
  result "rss_disconnected_kib $rss_disconnected"
  result "rss_connected_kib $rss_connected (after ${connected_for} s connected)"
  result "rss_bare_window_kib $bare_rss (read at the same moment)"
  result "rss_ratio_connected_to_bare $(awk -v a="$rss_connected" -v b="$bare_rss" 'BEGIN {printf "%.2f", a / b}')"
  [ -z "$wg_rss" ] || result "rss_tunnel_wireguard_go_kib $wg_rss"
  echo "-- the app's resident memory by mapping (KiB):"
  cat "$DEMO_WORK/app.smaps"
  echo "-- the bare window's:"
  cat "$DEMO_WORK/bare.smaps"
  if [ "$results" != /dev/null ]; then
    { echo "# app rss by mapping (KiB)"; sed 's/^/#   /' "$DEMO_WORK/app.smaps"
      echo "# bare window rss by mapping (KiB)"; sed 's/^/#   /' "$DEMO_WORK/bare.smaps"; } >>"$results"
  fi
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
}

# Connected for BENCH_SOAK_SECONDS with the window on the statistics tab, a
# page fetched through the tunnel every 5 s and the statistics polling every
# 2 s: resident memory and open descriptors, first read a minute after the
# connect (once the first loads are done), then every minute.
bench_soak() {
  echo "== soak: ${soak_seconds} s connected with light traffic and the statistics polling"
  demo_start_world "$prefix"
  start_home
  local pid=$home_pid
  connect_by_click
  demo_click "$NAV_STATS"
  sleep 60
  local start end now fetched=0 failed=0 rss fds next_sample
  local rss0 fds0 rss_max fds_max
  rss0=$(rss_kib "$pid"); fds0=$(fd_count "$pid")
  rss_max=$rss0; fds_max=$fds0
  printf '%s\n' "0 $rss0 $fds0" >"$DEMO_WORK/soak.samples"
  start=$(date +%s)
  end=$((start + soak_seconds))
  next_sample=$((start + 60))
  while now=$(date +%s); [ "$now" -lt "$end" ]; do
    if page_through_tunnel; then fetched=$((fetched + 1)); else failed=$((failed + 1)); fi
    if [ "$now" -ge "$next_sample" ]; then
      rss=$(rss_kib "$pid"); fds=$(fd_count "$pid")
      [ "$rss" -gt "$rss_max" ] && rss_max=$rss
      [ "$fds" -gt "$fds_max" ] && fds_max=$fds
      printf '%s\n' "$((now - start)) $rss $fds" >>"$DEMO_WORK/soak.samples"
      echo "soak sample: $((now - start)) s, VmRSS $rss KiB, $fds descriptors"
      next_sample=$((next_sample + 60))
      # Said at once, with the time: a tunnel that went down ends the soak.
      if ! demo_prop_is "$STATUS_TEXT" text "$SAYS_CONNECTED"; then
        echo "the tunnel went down after $((now - start)) s ('$(demo_prop "$STATUS_TEXT" text)'; pages fetched $fetched, failed $failed)" >&2
        tail -n 30 "$DEMO_WORK/app.log" >&2 2>/dev/null || true
        return 1
      fi
    fi
    sleep 5
  done
  rss=$(rss_kib "$pid"); fds=$(fd_count "$pid")
  printf '%s\n' "$(($(date +%s) - start)) $rss $fds" >>"$DEMO_WORK/soak.samples"
  [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  [ "$fds" -gt "$fds_max" ] && fds_max=$fds
  demo_prop_is "$STATUS_TEXT" text "$SAYS_CONNECTED" || { echo "the tunnel did not stay up" >&2; return 1; }
  demo_click "$NAV_HOME"
  disconnect_by_click

  result "soak_seconds $soak_seconds (pages fetched through the tunnel: $fetched, failed: $failed)"
  result "soak_rss_kib_first_last_max $rss0 $rss $rss_max"
  result "soak_rss_growth_percent $(awk -v a="$rss0" -v b="$rss" 'BEGIN {printf "%.2f", (b - a) / a * 100}')"
  result "soak_fds_first_last_max $fds0 $fds $fds_max"
  echo "-- samples (seconds, VmRSS KiB, open descriptors):"
  cat "$DEMO_WORK/soak.samples"
  [ "$results" = /dev/null ] || sed 's/^/# soak sample /' "$DEMO_WORK/soak.samples" >>"$results"
  [ "$failed" -eq 0 ] || { echo "$failed page fetches through the tunnel failed" >&2; return 1; }
}

echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), kernel $(uname -r)"
for part in "${parts[@]}"; do
  "bench_$part"
  keep_app_log
  # Each part in a world of its own.
  demo_stop_all
  demo_new_work
done
