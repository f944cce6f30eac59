#!/bin/bash
# The program's signals: SIGHUP re-reads the configuration (a bad file keeps
# the running one), SIGTERM stops it in order and leaves the state file.
#   signals.sh BUILD_BIN_DIR
set -u
bin=$1/groupwarden
dir=$(mktemp -d /tmp/gwhost-signals-XXXXXX)
pid=
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- log"; cat "$dir/log"; exit 1; }
# Waits up to 20 s for a line in the log.
await() {
  for _ in $(seq 200); do grep -q -- "$1" "$dir/log" && return 0; sleep 0.1; done
  fail "no line '$1'"
}
config() {
  cat > "$dir/gw.yaml" <<EOC
stateFile: $dir/state.yaml
stateInterval: 1
ports:
  Ethernet1: {vlan: 10}
  Ethernet2: {vlan: 10}
snooping: {robustness: $1}
EOC
}

config 2
"$bin" -c "$dir/gw.yaml" -f --no-syslog --no-fast-trace --no-debug-socket >"$dir/log" 2>&1 &
pid=$!
await "agent started"
echo "ports: [" > "$dir/gw.yaml"
kill -HUP "$pid"
await "configuration not reloaded, the running one stays: $dir/gw.yaml:2:1"
config 3
kill -HUP "$pid"
await "configuration reloaded and applied"
kill -HUP "$pid"
await "configuration reloaded: nothing changed"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ "$rc" = 0 ] || fail "exit status $rc"
grep -q "agent stopped" "$dir/log" || fail "no orderly stop"
grep -q "^format: groupwarden-state" "$dir/state.yaml" || fail "no state file"
grep -q "robustness: 3" "$dir/state.yaml" || fail "the reloaded robustness is not in the protocol settings"
echo "ok"
