#!/bin/bash
# groupwarden-cli as a user runs it: what it refuses before it asks (exit 1,
# with the reason), its help (exit 0) and its own bad options (exit 2). No
# agent is needed: nothing here reaches a socket.
#   arguments.sh PATH_TO_GROUPWARDEN_CLI
set -u
cli=$1
sock=/nonexistent-groupwarden-cli-test/debug.sock
fails=0
# expect STATUS PATTERN ARG... : runs the tool, checks its exit status and
# that its output (both streams) holds PATTERN.
expect() {
  local want=$1 pattern=$2
  shift 2
  local out rc
  out=$("$cli" "$@" 2>&1)
  rc=$?
  if [ "$rc" != "$want" ] || ! grep -qF -- "$pattern" <<<"$out"; then
    echo "FAIL: groupwarden-cli $* gave $rc (wanted $want, and '$pattern'):"
    echo "$out" | head -n 20
    fails=$((fails + 1))
  fi
}
expect 1 "unknown command 'showgroups' (did you mean showGroups?)" --socket "$sock" showgroups -v10
expect 1 "showGroups: -v needs a VLAN" --socket "$sock" showGroups -v
expect 1 "showGroups: name at least one GROUP with -g" --socket "$sock" showGroups -v 10
expect 0 "showGroups [-v VLAN] -g GROUP..." help
expect 0 "ethDevPamsCounters" --help
expect 0 "exit status: 0 a reply; 1 the command was refused" -h
expect 2 "unknown option --colour" --colour showGroups
expect 2 "--timeout needs a number" --timeout=0 showGroups -g239.1.1.1
# Options of the tool take "=" and a word apart alike; with the command
# checked, what remains is the missing agent.
expect 2 "cannot connect to $sock" --socket="$sock" showGroups -v 10 -g 239.1.1.1
expect 2 "cannot connect to $sock" -s "$sock" ethDevPamsCounters
expect 2 "usage:"
[ "$fails" = 0 ] && echo ok
exit "$fails"
