#!/bin/bash
# The files groupwarden leaves and where (its fast-trace files in the run
# directory, none with --no-fast-trace, at most a few of each name), and
# its options and exit statuses as a user writes them.
#   files.sh BUILD_BIN_DIR
set -u
bin=$1/groupwarden
dir=$(mktemp -d /tmp/gwhost-files-XXXXXX)
pid=
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
unset RAPILOGDIR
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# The ring files in a directory, in one line.
rl() { (cd "$1" && ls -- *.rl 2>/dev/null | sort | tr '\n' ' '); }
# Runs the agent on configuration $1 until "agent started", then stops it.
runAgent() {
  "$bin" -c "$1" -f --no-syslog --no-debug-socket >"$dir/log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do grep -q "agent started" "$dir/log" && break; sleep 0.1; done
  grep -q "agent started" "$dir/log" || fail "the agent did not start on $1: $(cat "$dir/log")"
  kill -TERM "$pid"
  wait "$pid" || fail "exit status $? on $1"
  lastPid=$pid
  pid=
}
config() {
  cat >"$dir/gw.yaml" <<EOC
ports:
  Ethernet1: {vlan: 10}
eventMonitor: {enabled: true}
$1
EOC
}
mkdir -p "$dir/cwd" && cd "$dir/cwd" || exit 1

# --no-fast-trace: no file at all, of the host or of the agent.
"$bin" --scenario --no-fast-trace >"$dir/out" 2>&1 || fail "the scenario with --no-fast-trace: exit $?"
[ -z "$(rl .)" ] || fail "--no-fast-trace left $(rl .)"

# The scenario writes in the working directory; of each pid-named name the
# newest three stay.
for i in 1 2 3 4 5; do "$bin" --scenario >"$dir/out" 2>&1 || fail "scenario run $i: exit $?"; done
grep -q "fast-trace records: \./groupwarden-[0-9]*\.rl and \./IgmpSnoopingDetailed\.rl" "$dir/out" ||
  fail "no path said: $(tail -n 2 "$dir/out")"
[ "$(ls groupwarden-*.rl | wc -l)" = 3 ] || fail "groupwarden-*.rl after five runs: $(rl .)"
[ -f IgmpSnoopingDetailed.rl ] || fail "no IgmpSnoopingDetailed.rl: $(rl .)"
ls IgmpSnoopingDetailed-*.rl >/dev/null 2>&1 && fail "a pid-named detailed file: $(rl .)"
rm -f -- *.rl

# The agent with a state file: every file beside it, none here.
mkdir "$dir/state"
config "stateFile: $dir/state/state.yaml"
runAgent "$dir/gw.yaml"
[ -z "$(rl .)" ] || fail "files in the working directory: $(rl .)"
for f in "groupwarden-$lastPid.rl" IgmpSnoopingDetailed.rl "EventMon-igmpsnooping-$lastPid.rl"; do
  [ -f "$dir/state/$f" ] || fail "no $f beside the state file: $(rl "$dir/state")"
done
grep -q "fast trace: $dir/state/groupwarden-$lastPid.rl" "$dir/log" || fail "no line naming the file: $(cat "$dir/log")"
# Older files of processes that are gone are removed, the newest kept.
for p in 4999991 4999992 4999993; do touch -d "-$((4999994 - p)) hours" "$dir/state/EventMon-igmpsnooping-$p.rl"; done
runAgent "$dir/gw.yaml"
[ "$(cd "$dir/state" && ls EventMon-igmpsnooping-*.rl | wc -l)" = 3 ] || fail "EventMon files kept: $(rl "$dir/state")"
[ -f "$dir/state/EventMon-igmpsnooping-4999991.rl" ] && fail "the oldest EventMon file stayed: $(rl "$dir/state")"
# --no-fast-trace with a state file: nothing there either.
rm -f "$dir/state/"*.rl
"$bin" -c "$dir/gw.yaml" --no-fast-trace --check >/dev/null 2>&1
"$bin" -c "$dir/gw.yaml" -f --no-syslog --no-debug-socket --no-fast-trace >"$dir/log" 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q "agent started" "$dir/log" && break; sleep 0.1; done
kill -TERM "$pid"; wait "$pid"; pid=
[ -z "$(rl "$dir/state")$(rl .)" ] || fail "--no-fast-trace left $(rl "$dir/state") $(rl .)"

# runDirectory names another place, made when it is missing.
config "stateFile: $dir/state/state.yaml
runDirectory: $dir/run"
runAgent "$dir/gw.yaml"
[ -f "$dir/run/groupwarden-$lastPid.rl" ] && [ -f "$dir/run/IgmpSnoopingDetailed.rl" ] || fail "runDirectory: $(rl "$dir/run")"
[ -z "$(rl "$dir/state")$(rl .)" ] || fail "runDirectory: files elsewhere: $(rl "$dir/state") $(rl .)"
# Neither a state file nor a run directory: no files, and a line saying so.
config ""
runAgent "$dir/gw.yaml"
[ -z "$(rl .)" ] || fail "no run directory: $(rl .)"
grep -q "no run directory" "$dir/log" || fail "no line about the run directory: $(cat "$dir/log")"

# Options as getopt_long reads them; exit statuses.
expect() {
  local want=$1 pattern=$2
  shift 2
  local out rc
  out=$("$bin" "$@" 2>&1)
  rc=$?
  if [ "$rc" != "$want" ] || ! grep -qF -- "$pattern" <<<"$out"; then
    fail "groupwarden $* gave $rc (wanted $want and '$pattern'): $(head -n 5 <<<"$out")"
  fi
}
expect 0 "gw.yaml: configuration is valid" --config="$dir/gw.yaml" --check
expect 0 "gw.yaml: configuration is valid" -c "$dir/gw.yaml" --check --state-file="$dir/other.yaml"
expect 0 "Exit status: 0" --help
expect 2 "bad trace setting 'Bad//': levels are digits" -c "$dir/gw.yaml" --check -t 'Bad//'
expect 2 "bad trace setting 'x': expected FACILITY/LEVELS" --scenario -t x
expect 2 "unknown option --colour" --colour
expect 2 "--config needs a value" --config
expect 2 "--config needs a value, not an empty one" --config= --check
expect 2 "unexpected argument 'extra'" -c "$dir/gw.yaml" extra
echo "ports: [" >"$dir/bad.yaml"
expect 1 "bad.yaml:2:1: (top): end of sequence flow not found" -c "$dir/bad.yaml" --check
# An error names its place once.
expect 1 "groupwarden: debug socket $dir/no/such/debug.sock: cannot create the directory" \
  -c "$dir/gw.yaml" --no-syslog --debug-socket "$dir/no/such/debug.sock"
out=$("$bin" -c "$dir/gw.yaml" --no-syslog --debug-socket "$dir/no/such/debug.sock" 2>&1)
[ "$(grep -o "debug socket $dir/no/such/debug.sock" <<<"$out" | wc -l)" = 1 ] || fail "the socket's name twice: $out"
expect 1 "cannot load the plug-in: $dir/none.so: cannot open shared object file" --plugin="$dir/none.so" --scenario

[ "$fails" = 0 ] && echo ok
exit "$fails"
