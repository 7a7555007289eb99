#!/bin/bash
# Runs one namespace test and removes what it created however it ends: the
# two namespaces (and with them the veth pair and tunnel interfaces), every
# process still inside them, and their resolver files.
set -u
tag="t$$"
export SELU_NETNS_TAG="$tag"

cleanup() {
    local ns pid
    for ns in "selu-c-$tag" "selu-p-$tag"; do
        if ip netns list 2>/dev/null | grep -qw -- "$ns"; then
            for pid in $(ip netns pids "$ns" 2>/dev/null); do
                kill -9 "$pid" 2>/dev/null || true
            done
            ip netns delete "$ns" 2>/dev/null || true
        fi
        rm -rf -- "/etc/netns/$ns"
    done
    rm -f -- "/var/run/wireguard/sc${tag#t}.sock" "/var/run/wireguard/sp${tag#t}.sock"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$@"
