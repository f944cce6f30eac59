#!/usr/bin/env python3
"""bench_core side by side with an outside speed anchor, as ratios.

The anchor is a separate benchmark program of another snooping table (for
example Open vSwitch's, built standalone as ovs-mcast-bench; the project never
depends on it and nothing of it is part of the project). It is given by path
and may be absent: then only our own figures are printed.

Each round runs bench_core (every row in a process of its own) pinned to one
processor, then the anchor in the same order and shuffled pinned to another,
alternating which goes first. The machines are shared and noisy: a ratio taken
within one round holds, an absolute time does not, so the table gives the
median of the per-round ratios (ours / anchor) beside the medians of the
figures themselves.

    bench/anchor-compare.py --bench build/bench/bench_core \
        --anchor ../shared/anchor/ovs-mcast-bench --rounds 8 --cpus 13,14

`make bench-anchor ANCHOR=path [ANCHOR_ARGS=...]` runs it on the build tree.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

# Our row, the anchor's run ("same" order or "shuf"fled), the anchor's figure,
# the target (ours, <=), the unit.
COMPARED = [
    ("refresh, same order", "refresh/seq", "ns", "same", "refresh_ns_med", 300, "ns"),
    ("refresh, shuffled", "refresh/shuf", "ns", "shuf", "refresh_ns_med", 800, "ns"),
    ("new membership", "new/seq", "ns", "same", "create_ns", 1200, "ns"),
    ("bytes per membership (RSS)", "memory", "rss", "same", "rss_B", 400, "B"),
    ("mass expiry (ours after random-order refreshes)", "expiry/shuf", "ns", "shuf",
     "expiry_ns_per_entry", 500, "ns"),
]
# Ours only.
OURS_ONLY = [
    ("new membership, shuffled", "new/shuf", "ns", 1200, "ns"),
    ("general query, per membership", "query", "ns", 100, "ns"),
    ("re-filing of refreshed timers, per membership", "refile", "ns", None, "ns"),
    ("mass expiry, creation order", "expiry/seq", "ns", None, "ns"),
    ("rebuild, per membership", "rebuild", "ns", None, "ns"),
    ("heap bytes per membership", "memory", "bytes", None, "B"),
]


def parse_kv(text):
    out = {}
    for item in text.split():
        if "=" in item:
            k, v = item.split("=", 1)
            try:
                out[k] = float(v)
            except ValueError:
                out[k] = v
    return out


def run(cmd, cpu):
    if cpu is not None and shutil.which("taskset"):
        cmd = ["taskset", "-c", str(cpu)] + cmd
    try:
        res = subprocess.run(cmd, capture_output=True, text=True, timeout=3600)
    except (OSError, subprocess.TimeoutExpired) as e:
        print(f"  ! {' '.join(cmd)}: {e}", file=sys.stderr)
        return None
    if res.returncode != 0:
        print(f"  ! {' '.join(cmd)} exited {res.returncode}: {res.stderr.strip()[-300:]}",
              file=sys.stderr)
        return None
    return res.stdout


def ours(bench, n, groups, cpu, extra):
    out = run([bench, f"--memberships={n}", f"--groups={groups}", "--format=kv"] + extra, cpu)
    rows = {}
    for line in (out or "").splitlines():
        if not line.startswith("row="):
            continue
        kv = parse_kv(line)
        name = str(kv.get("row", ""))
        name = name.rsplit("/", 1)[0] if name.endswith(f"/{n}") else name
        if "error" in kv:
            print(f"  ! {name}: {line}", file=sys.stderr)
            continue
        rows[name] = kv
    return rows


def anchor(path, n, groups, order, passes, cold, cpu):
    ppg = max(1, n // groups)
    out = run([path, str(groups), "48", str(ppg), "1", str(passes), str(order), str(cold)], cpu)
    if not out:
        return None
    return parse_kv(out)


def callgrind_instructions(bench, n, groups, cpu):
    """Instructions per refresh (same order) under callgrind: the instructions
    of the timed packets (timedRx) over their number."""
    if not shutil.which("valgrind"):
        return None
    out_file = f"/tmp/anchor-compare.callgrind.{os.getpid()}"
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
           "--toggle-collect=*timedRx*", bench, f"--row=refresh/seq/{n}", f"--groups={groups}",
           "--iterations=100000"]
    out = run(cmd, cpu)
    iterations = parse_kv(next((l for l in (out or "").splitlines() if l.startswith("row=")),
                               "")).get("iterations")
    total = None
    try:
        with open(out_file) as f:
            for line in f:
                if line.startswith("totals:") or line.startswith("summary:"):
                    total = float(line.split()[1])
        os.unlink(out_file)
    except OSError:
        return None
    if not total or not iterations:
        return None
    return total / iterations


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(v, unit=""):
    if v is None:
        return "-"
    if unit == "x":
        return f"{v:.2f}"
    return f"{v:,.0f}" if v >= 100 else f"{v:.1f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bench", default="build/bench/bench_core")
    ap.add_argument("--anchor", default="", help="the anchor's program; absent: ours only")
    ap.add_argument("--rounds", type=int, default=8)
    ap.add_argument("--cpus", default="13,14", help="ours,anchor (processor numbers)")
    ap.add_argument("--memberships", type=int, default=100000)
    ap.add_argument("--groups", type=int, default=10000)
    ap.add_argument("--passes", type=int, default=11, help="the anchor's refresh passes")
    ap.add_argument("--cold", type=int, default=0, help="the anchor's COLD argument")
    ap.add_argument("--rows", default="", help="bench_core --rows= (default: all)")
    ap.add_argument("--callgrind", action="store_true",
                    help="also count instructions per refresh under callgrind (slow)")
    args = ap.parse_args()

    cpus = [c for c in args.cpus.split(",") if c != ""]
    cpu_ours = cpus[0] if cpus else None
    cpu_anchor = cpus[1] if len(cpus) > 1 else cpu_ours
    n, groups = args.memberships, min(args.groups, args.memberships)
    have_anchor = bool(args.anchor) and os.access(args.anchor, os.X_OK)
    if args.anchor and not have_anchor:
        print(f"anchor {args.anchor} not found or not executable: our figures only",
              file=sys.stderr)
    extra = [f"--rows={args.rows}"] if args.rows else []

    rounds = []  # (ours rows, {"same": kv, "shuf": kv})
    for r in range(args.rounds):
        print(f"round {r + 1}/{args.rounds}", file=sys.stderr, flush=True)
        mine, theirs = None, {}

        def run_anchor():
            for label, order in (("same", 2), ("shuf", 0)):
                theirs[label] = anchor(args.anchor, n, groups, order, args.passes, args.cold,
                                       cpu_anchor)

        if have_anchor and r % 2 == 1:
            run_anchor()
        mine = ours(args.bench, n, groups, cpu_ours, extra)
        if have_anchor and r % 2 == 0:
            run_anchor()
        rounds.append((mine, theirs))

    print(f"\n{n:,} memberships over {groups:,} groups, 48 ports; {args.rounds} rounds, "
          f"ours on processor {cpu_ours}"
          + (f", anchor on {cpu_anchor} ({os.path.basename(args.anchor)}, cold={args.cold})"
             if have_anchor else ", no anchor"))
    print("medians over the rounds; ratio = median of the per-round ratios ours / anchor\n")
    head = f"| {'':48} | {'ours':>9} | {'anchor':>9} | {'ratio':>7} | {'target':>16} |"
    print(head)
    print("|" + "|".join("-" * (len(c)) for c in head.split("|")[1:-1]) + "|")
    for label, row, key, run_label, akey, target, unit in COMPARED:
        ours_v, anch_v, ratios = [], [], []
        for mine, theirs in rounds:
            o = mine.get(row, {}).get(key)
            a = (theirs.get(run_label) or {}).get(akey)
            ours_v.append(o)
            anch_v.append(a)
            if o is not None and a:
                ratios.append(o / a)
        m = med(ours_v)
        ok = "" if m is None else (" ok" if m <= target else " MISS")
        print(f"| {label:48} | {fmt(m):>9} | {fmt(med(anch_v)):>9} | "
              f"{fmt(med(ratios), 'x'):>7} | {('<= ' + str(target) + ' ' + unit + ok):>16} |")
    for label, row, key, target, unit in OURS_ONLY:
        m = med([mine.get(row, {}).get(key) for mine, _ in rounds])
        t = "" if target is None else ("<= " + str(target) + " " + unit +
                                       ("" if m is None else (" ok" if m <= target else " MISS")))
        print(f"| {label:48} | {fmt(m):>9} | {'':>9} | {'':>7} | {t:>16} |")
    instr = med([mine.get("refresh/seq", {}).get("instructions") for mine, _ in rounds])
    if instr is not None and instr >= 0:
        print(f"\ninstructions per refresh (same order, performance counters): {instr:,.0f}")
    if args.callgrind:
        cg = callgrind_instructions(args.bench, n, groups, cpu_ours)
        print(f"\ninstructions per refresh (same order, callgrind): "
              + ("-" if cg is None else f"{cg:,.0f}"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
