#!/usr/bin/env python3
"""The agent on real packet sockets against the Linux bridge's own snooping.

Runs as root in a network namespace of its own (gwbench-<pid>, removed on
every way out): a bridge br0 with multicast snooping and its querier, the
report port p0 (its other end s0 is where the senders offer frames) and the
router port p1 (other end s1, where general queries come from). Receive
processing of both ports is steered to one processor (RPS), so the bridge's
snooping runs on one core; the agent runs pinned to another one.

For each of IGMPv2 and IGMPv3 and each load (new groups, refreshes) it finds
the highest offered rate that is learned without loss, for the bridge and for
the agent:
  - bridge: loss = reports sent - reports the bridge's port counted
    (mcast_stats_enabled), and for new groups every group in its database;
  - agent:  loss = the kernel's drops on the agent's sockets (PACKET_STATISTICS)
    + the sockets' receive errors and queue drops, and for new groups every
    group learned.
It also takes the processor time per report (the agent process's own user +
system time; the bridge's: the softirq time of the steered processor), the
agent's memory at 100,000 and 1,000,000 memberships, and the agent's start-up
with 4094 VLANs x 48 ports on the in-memory device backend.

  bench-lab.py --build DIR [--cpus SENDERS:SOFTIRQ:AGENT] [--quick]
"""
import argparse
import atexit
import os
import re
import signal
import subprocess
import sys
import time

NS = "gwbench-%d" % os.getpid()
children = []
tempdirs = []


def sh(*args, check=True, capture=True):
    r = subprocess.run(list(args), stdout=subprocess.PIPE if capture else None, stderr=subprocess.PIPE, text=True)
    if check and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


def nsrun(*args, **kw):
    return sh("ip", "netns", "exec", NS, *args, **kw)


def cleanup():
    for p in children:
        if p.poll() is None:
            p.kill()
            p.wait()
    children.clear()
    for d in tempdirs:
        subprocess.run(["rm", "-rf", d])
    tempdirs.clear()
    subprocess.run(["ip", "netns", "del", NS], stderr=subprocess.DEVNULL)


def on_signal(signum, frame):
    raise SystemExit(128 + signum)


# --- the namespace -------------------------------------------------------------------


def make_bridge():
    subprocess.run(["ip", "-n", NS, "link", "del", "br0"], stderr=subprocess.DEVNULL)
    sh("ip", "-n", NS, "link", "add", "br0", "type", "bridge", "mcast_snooping", "1", "mcast_querier", "1",
       "mcast_hash_max", "1048576", "mcast_stats_enabled", "1")
    for p in ("p0", "p1"):
        sh("ip", "-n", NS, "link", "set", p, "master", "br0")
    sh("ip", "-n", NS, "link", "set", "br0", "up")


def make_namespace(softirq_cpu, sink_cpu):
    sh("ip", "netns", "add", NS)
    sh("ip", "-n", NS, "link", "set", "lo", "up")
    for s, p in (("s0", "p0"), ("s1", "p1")):
        sh("ip", "-n", NS, "link", "add", s, "type", "veth", "peer", "name", p)
        for d in (s, p):
            sh("ip", "-n", NS, "link", "set", d, "up")
        # The ports' receive work on the bridge's processor; what comes back
        # to the far ends (reports forwarded to the router, queries) on
        # another one, and dropped there at once, so that neither the
        # agent's sends nor the bridge's forwarding pay for a receiver.
        for d, cpu in ((p, softirq_cpu), (s, sink_cpu)):
            nsrun("sh", "-c", "echo %x > /sys/class/net/%s/queues/rx-0/rps_cpus" % (1 << cpu, d))
    nft = "table netdev sink {\n"
    for s in ("s0", "s1"):
        nft += "  chain %s { type filter hook ingress device %s priority 0; policy drop; }\n" % (s, s)
    nft += "}\n"
    subprocess.run(["ip", "netns", "exec", NS, "nft", "-f", "-"], input=nft, text=True, check=True)
    make_bridge()


def softirq_jiffies(cpu):
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("cpu%d " % cpu):
                return int(line.split()[7])
    return 0


def backlog_drops():
    total = 0
    with open("/proc/net/softnet_stat") as f:
        for line in f:
            total += int(line.split()[1], 16)
    return total


def bridge_reports():
    out = sh("ip", "-n", NS, "link", "xstats", "type", "bridge_slave", "dev", "p0")
    m = re.search(r"IGMP reports:\s*RX: v1 (\d+) v2 (\d+) v3 (\d+)", out)
    return sum(int(x) for x in m.groups()) if m else 0


def bridge_groups():
    out = sh("ip", "netns", "exec", NS, "bridge", "mdb", "show", "dev", "br0")
    return sum(1 for line in out.splitlines() if " grp 239." in line)


def wait_stable(read, settle=0.3, limit=20.0):
    last, t0 = read(), time.monotonic()
    while time.monotonic() - t0 < limit:
        time.sleep(settle)
        now = read()
        if now == last:
            return now
        last = now
    return last


def wait_count(read, target, limit=20.0):
    """Polls read() until it reaches target or stops moving; gives the last
    value and the time it was first seen."""
    last, seen, still = read(), time.monotonic(), 0
    t0 = time.monotonic()
    while last < target and time.monotonic() - t0 < limit:
        time.sleep(0.002)
        now = read()
        if now != last:
            last, seen, still = now, time.monotonic(), 0
        else:
            still += 1
            if still > 150:  # 0.3 s without a change
                break
    return last, seen


# --- the senders -----------------------------------------------------------------------


class Senders:
    def __init__(self, build, cpus):
        self.exe = os.path.join(build, "bench", "lab", "gw-lab-sender")
        self.cpus = cpus

    def send(self, version, groups, hosts, count, rate, first=0):
        """Offers `count` frames over groups x hosts memberships, split over
        the sender processors by group; `rate` 0 is as fast as they go."""
        k = len(self.cpus) if groups >= len(self.cpus) else 1
        procs = []
        for i in range(k):
            g = groups // k + (1 if i < groups % k else 0)
            off = first + i * (groups // k) + min(i, groups % k)
            # Each sender's share of the frames follows its share of the
            # groups, so a whole pass covers every membership.
            n = count * (off - first + g) // groups - count * (off - first) // groups
            args = ["ip", "netns", "exec", NS, "taskset", "-c", str(self.cpus[i]), self.exe, "-i", "s0",
                    "-v", str(version), "-g", str(g), "-H", str(hosts), "-o", str(off), "-n", str(n),
                    "-r", "%.0f" % (rate / k)]
            procs.append(subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
            children.append(procs[-1])
        starts, ends = [], []
        for p in procs:
            out, err = p.communicate()
            children.remove(p)
            if p.returncode != 0:
                raise RuntimeError("sender: " + err.strip())
            start = float(re.search(r"start=([0-9.]+)", out).group(1))
            starts.append(start)
            ends.append(start + float(re.search(r"seconds=([0-9.]+)", out).group(1)))
        # The senders' clock is the monotonic clock of this process.
        self.started = min(starts)
        span = max(ends) - self.started
        return count / span if span > 0 else 0.0

    def queries(self):
        args = ["ip", "netns", "exec", NS, self.exe, "-i", "s1", "-q", "-n", "1"]
        for _ in range(2):
            sh(*args)
            time.sleep(0.3)


# --- the agent ---------------------------------------------------------------------


class Agent:
    def __init__(self, build, cpu):
        self.exe = os.path.join(build, "bench", "lab", "gw-lab-agent")
        self.cpu = cpu
        self.proc = None

    def start(self, senders):
        self.stop()
        self.proc = subprocess.Popen(["ip", "netns", "exec", NS, "taskset", "-c", str(self.cpu), self.exe, "run",
                                      "p0", "p1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        children.append(self.proc)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError("agent did not start: %r" % line)
        senders.queries()

    def rx(self):
        self.proc.stdin.write("rx\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", line)}

    def stats(self):
        self.proc.stdin.write("stats\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", line)}

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc in children:
            children.remove(self.proc)
        self.proc = None


class HostAgent:
    """The groupwarden program itself on the same ports (Linux data plane:
    packet sockets on p0 and p1, the bridge's database programmed), seen from
    outside: its processor time from /proc, its socket counters through the
    debug command, the groups it learned in the bridge's database."""

    def __init__(self, build, cpu):
        self.bin = os.path.join(build, "bin", "groupwarden")
        self.cli = os.path.join(build, "cli", "groupwarden-cli")
        self.cpu = cpu
        self.proc = None
        self.dir = None

    def available(self):
        return os.access(self.bin, os.X_OK) and os.access(self.cli, os.X_OK)

    def start(self, senders):
        import tempfile
        self.stop()
        self.dir = tempfile.mkdtemp(prefix="gwbench-")
        tempdirs.append(self.dir)
        cfg = os.path.join(self.dir, "groupwarden.yaml")
        with open(cfg, "w") as f:
            f.write("dataPlane: {mode: linux, bridge: br0, vlan: 1}\n"
                    "ports:\n  Ethernet1: {device: p0, vlan: 1}\n  Ethernet2: {device: p1, vlan: 1}\n"
                    "snooping: {enabled: true}\n")
        self.sock = os.path.join(self.dir, "debug.sock")
        self.proc = subprocess.Popen(["ip", "netns", "exec", NS, "taskset", "-c", str(self.cpu), self.bin, "-c", cfg,
                                      "--no-syslog", "--no-fast-trace", "--debug-socket", self.sock],
                                     cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        children.append(self.proc)
        # ip netns exec and taskset exec the program: the pid is its own.
        self.pid = self.proc.pid
        t0 = time.monotonic()
        while time.monotonic() - t0 < 30:
            if self.proc.poll() is not None:
                raise RuntimeError("groupwarden stopped: " + self.proc.stderr.read().strip())
            if self.rx_errors(quiet=True) is not None and self.ports == 2:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("groupwarden did not open its sockets")
        senders.queries()

    def rx_errors(self, quiet=False):
        r = subprocess.run([self.cli, "--socket", self.sock, "--timeout", "5", "ethDevPamsCounters"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if r.returncode != 0:
            if quiet:
                return None
            raise RuntimeError("groupwarden-cli failed")
        rows = [line.split() for line in r.stdout.splitlines()[1:] if line.strip()]
        self.ports = len(rows)
        return sum(int(row[1]) for row in rows)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / HZ

    def rss_kib(self):
        with open("/proc/%d/status" % self.pid) as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc in children:
            children.remove(self.proc)
        self.proc = None
        if self.dir:
            subprocess.run(["rm", "-rf", self.dir])
            tempdirs.remove(self.dir)
            self.dir = None


def wait_idle(read, settle=0.2, limit=30.0):
    """Polls a processor-time reading until it stops growing; gives the
    time it was last seen growing."""
    last, seen, t0 = read(), time.monotonic(), time.monotonic()
    while time.monotonic() - t0 < limit:
        time.sleep(0.02)
        now = read()
        if now != last:
            last, seen = now, time.monotonic()
        elif time.monotonic() - seen > settle:
            break
    return seen


def host_trial(host, senders, version, kind, rate, groups, seconds):
    bridge_snooping(False)
    host.start(senders)
    if kind == "refresh":
        senders.send(version, groups, 1, groups, 100000)
        wait_idle(host.cpu_seconds)
        count = max(groups, int((rate or 600000) * seconds))
    else:
        count = groups
    e0, c0 = host.rx_errors(), host.cpu_seconds()
    achieved = senders.send(version, groups, 1, count, rate)
    done = wait_idle(host.cpu_seconds)
    lost = host.rx_errors() - e0
    cpu = host.cpu_seconds() - c0
    if kind == "new":
        # Learned means programmed into the bridge's database; a frame lost
        # is a group missing, so the larger of the two counts.
        wait_stable(bridge_groups)
        lost = max(lost, groups - bridge_groups())
    got = max(count - lost, 0)
    return Trial(rate, achieved, got / max(done - senders.started, 1e-6), got, lost, cpu / max(got, 1))


# --- one trial ---------------------------------------------------------------------


class Trial:
    """One offered load: the rate the senders reached, the rate the reports
    were handled at (all of them over the time from the first sent to the
    last handled), what was lost (frames, or groups missing) and the
    processor time per report."""

    def __init__(self, offered, achieved, handled, reports, lost, cpu_per_report):
        self.offered, self.achieved, self.reports = offered, achieved, reports
        self.lost, self.cpu_per_report = lost, cpu_per_report
        self.rate = min(achieved, handled)


HZ = os.sysconf("SC_CLK_TCK")


NFT_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "gw-bridge-nft")


def bridge_snooping(on):
    """A fresh bridge; its own snooping sees IGMP (on) or, as under the
    agent, never does."""
    make_bridge()
    nsrun("sh", NFT_TOOL, "down" if on else "up", "br0")


def bridge_trial(senders, softirq_cpu, version, kind, rate, groups, seconds):
    bridge_snooping(True)
    senders.queries()  # p1 becomes the router port, as for the agent
    if kind == "refresh":
        senders.send(version, groups, 1, groups, 100000)
        wait_stable(bridge_reports)
        count = max(groups, int((rate or 600000) * seconds))
    else:
        count = groups
    r0, d0, j0 = bridge_reports(), backlog_drops(), softirq_jiffies(softirq_cpu)
    achieved = senders.send(version, groups, 1, count, rate)
    got, done = wait_count(bridge_reports, r0 + count)
    got -= r0
    cpu = (softirq_jiffies(softirq_cpu) - j0) / HZ
    lost = (count - got) + (backlog_drops() - d0)
    if kind == "new":
        lost += max(0, groups - bridge_groups())
    return Trial(rate, achieved, got / max(done - senders.started, 1e-6), got, lost, cpu / max(got, 1))


def agent_trial(agent, senders, version, kind, rate, groups, seconds):
    bridge_snooping(False)
    agent.start(senders)
    if kind == "refresh":
        senders.send(version, groups, 1, groups, 100000)
        wait_stable(lambda: agent.stats()["rxFrames"])
        count = max(groups, int((rate or 600000) * seconds))
    else:
        count = groups
    s0 = agent.stats()
    achieved = senders.send(version, groups, 1, count, rate)
    # Receive errors cover the kernel's drops and a full queue.
    _, done = wait_count(lambda: (lambda r: r["rxFrames"] + r["rxErrors"])(agent.rx()),
                         s0["rxFrames"] + s0["rxErrors"] + count)
    s1 = agent.stats()
    got = s1["rxFrames"] - s0["rxFrames"]
    lost = s1["rxErrors"] - s0["rxErrors"]
    lost += max(0.0, count - got - lost)  # anything else that did not arrive
    if s1["groups"] < groups:
        lost += groups - s1["groups"]
    return Trial(rate, achieved, got / max(done - senders.started, 1e-6), got, lost,
                 (s1["cpu"] - s0["cpu"]) / max(got, 1))


VERBOSE = False


def lossless(run, steps):
    """The highest rate learned without loss (the lower of the rate sent
    and the rate handled): a first trial as fast as the senders go, then a
    bisection below it."""
    if VERBOSE:
        inner = run

        def run(r):
            t = inner(r)
            print("  trial: offered %.0f sent %.0f handled %.0f lost %.0f cpu %.2f us"
                  % (r, t.achieved, t.rate, t.lost, t.cpu_per_report * 1e6), flush=True)
            return t
    top = run(0)
    if top.lost == 0:
        # The senders' ceiling when it kept up; else what it handled while
        # its queue held the rest.
        return top, top.rate >= 0.95 * top.achieved, top
    # Start just under what it handled while overrun, then bisect between
    # the best rate without loss and the lowest with (no more than a little
    # over what a lossy trial handled).
    lo, hi, best = 0.0, 1.05 * top.rate, None
    mid = 0.9 * top.rate
    for _ in range(steps):
        t = run(mid)
        if t.lost == 0:
            lo = mid
            if best is None or t.rate > best.rate:
                best = t
        else:
            hi = min(mid, 1.05 * t.rate)
        mid = (lo + hi) / 2
        if mid < 1000:
            break  # rate 0 would mean as fast as they go
    return best, False, top


def memory(agent, senders, groups, hosts, rate):
    """The agent's resident memory once it holds groups x hosts memberships:
    passes over all of them until every one is learned (at most four)."""
    bridge_snooping(False)
    agent.start(senders)
    base = agent.stats()["rss"]
    learned = 0
    for _ in range(4):
        senders.send(2, groups, hosts, groups * hosts, rate)
        learned = wait_stable(lambda: agent.stats()["memberships"])
        if learned >= groups * hosts:
            break
    return agent.stats()["rss"], base, learned


def startup(build, cpu):
    exe = os.path.join(build, "bench", "lab", "gw-lab-agent")
    out = sh("taskset", "-c", str(cpu), exe, "start", "4094", "48")
    return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", out)}


def bridge_startup():
    """The bridge with 48 ports, from nothing to up, for the start-up ratio."""
    t0 = time.monotonic()
    ns = NS + "s"
    try:
        sh("ip", "netns", "add", ns)
        cmds = ["link add brs type bridge mcast_snooping 1 mcast_querier 1"]
        for i in range(48):
            cmds.append("link add a%d type veth peer name b%d" % (i, i))
            cmds.append("link set b%d master brs" % i)
            cmds.append("link set b%d up" % i)
        cmds.append("link set brs up")
        subprocess.run(["ip", "-n", ns, "-batch", "-"], input="\n".join(cmds) + "\n", text=True, check=True,
                       stdout=subprocess.DEVNULL)
        return time.monotonic() - t0
    finally:
        subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)


def fmt_rate(t, ceiling):
    if t is None:
        return "lossy"
    return ("%.0f%s" % (t.rate, "+" if ceiling else ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--cpus", default="10,11,12:13:14", help="sender processors:softirq processor:agent processor")
    ap.add_argument("--quick", action="store_true", help="fewer bisection steps, smaller loads")
    ap.add_argument("--only", default="", help="comma list of: bridge,agent,host,memory,startup")
    ap.add_argument("--verbose", action="store_true", help="print every trial")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    global VERBOSE
    VERBOSE = a.verbose
    if os.geteuid() != 0:
        print("bench-lab: skipped: needs root (network namespaces, packet sockets)")
        return 0
    parts = set(a.only.split(",")) if a.only else {"bridge", "agent", "host", "memory", "startup"}
    s_cpus, irq_cpu, agent_cpu = a.cpus.split(":")
    s_cpus = [int(c) for c in s_cpus.split(",")]
    irq_cpu, agent_cpu = int(irq_cpu), int(agent_cpu)
    steps = 3 if a.quick else 5
    new_groups = 20000 if a.quick else 60000
    refresh_groups, refresh_seconds = 10000, (0.5 if a.quick else 1.5)

    atexit.register(cleanup)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    print("load before: %s" % open("/proc/loadavg").read().split()[:3])
    make_namespace(irq_cpu, s_cpus[0])
    senders = Senders(a.build, s_cpus)
    agent = Agent(a.build, agent_cpu)
    host = HostAgent(a.build, agent_cpu)
    if "host" in parts and not host.available():
        print("groupwarden or groupwarden-cli not built: the program's own rows are left out")
    rows = []
    for version in (2, 3):
        for kind, groups in (("new", new_groups), ("refresh", refresh_groups)):
            row = {"what": "IGMPv%d %s" % (version, "new groups" if kind == "new" else "refreshes")}
            if "bridge" in parts:
                b, bc, btop = lossless(lambda r: bridge_trial(senders, irq_cpu, version, kind, r, groups,
                                                              refresh_seconds), steps)
                row["bridge"], row["bridge_ceiling"], row["bridge_top"] = b, bc, btop
            if "agent" in parts:
                g, gc, gtop = lossless(lambda r: agent_trial(agent, senders, version, kind, r, groups,
                                                             refresh_seconds), steps)
                row["agent"], row["agent_ceiling"], row["agent_top"] = g, gc, gtop
                # Nothing else may read the ports while another is measured.
                agent.stop()
            if "host" in parts and host.available():
                h, hc, htop = lossless(lambda r: host_trial(host, senders, version, kind, r, groups,
                                                            refresh_seconds), steps)
                row["host"], row["host_ceiling"], row["host_top"] = h, hc, htop
                host.stop()
            rows.append(row)
            print_row(row)
    agent.stop()
    mem = []
    if "memory" in parts:
        for groups, hosts in ((1000, 100), (10000, 100)):
            rss, base, st = memory(agent, senders, groups, hosts, 50000 if a.quick else 80000)
            mem.append((groups * hosts, rss, base, st))
            print("memory: %d memberships wanted, %d learned: rss %.0f KiB (%.0f KiB at start)"
                  % (groups * hosts, st, rss, base))
        agent.stop()
    st = startup(a.build, agent_cpu) if "startup" in parts else None
    bst = bridge_startup() if "startup" in parts else None
    print()
    print_table(rows, mem, st, bst)
    print("load after: %s" % open("/proc/loadavg").read().split()[:3])
    return 0


def print_row(row):
    def one(t, ceiling, top):
        if t is None:
            return "lossy at every rate tried (as fast as sent: %.0f/s, %.0f lost)" % (top.achieved, top.lost)
        return "%s/s lossless, %.2f us cpu/report" % (fmt_rate(t, ceiling), t.cpu_per_report * 1e6)
    parts = [row["what"]]
    for who in ("bridge", "agent", "host"):
        if who in row:
            parts.append("%s: %s" % (who, one(row[who], row[who + "_ceiling"], row[who + "_top"])))
    print(" | ".join(parts), flush=True)


def print_table(rows, mem, st, bst):
    head = ("", "bridge rep/s", "us/rep", "agent rep/s", "us/rep", "agent/bridge", "agent/core", "program rep/s",
            "us/rep", "prog/bridge")
    fmt = "%-18s %13s %7s %12s %7s %12s %10s %13s %7s %11s"
    print(fmt % head)
    for row in rows:
        b, g, h = row.get("bridge"), row.get("agent"), row.get("host")

        def rate(who, t):
            return fmt_rate(t, row.get(who + "_ceiling")) if who in row else "-"

        def us(t):
            return "%.2f" % (t.cpu_per_report * 1e6) if t else "-"

        def ratio(t):
            return "%.2f" % (t.rate / b.rate) if b and t and b.rate else "-"
        percore = "%.0f" % (1 / g.cpu_per_report) if g and g.cpu_per_report > 0 else "-"
        print(fmt % (row["what"], rate("bridge", b), us(b), rate("agent", g), us(g), ratio(g), percore,
                     rate("host", h), us(h), ratio(h)))
    print("(rep/s: highest offered rate learned without loss; '+': the senders' ceiling, no loss there;")
    print(" us/rep: processor time per report: the agent's process, the bridge's softirq processor;")
    print(" agent: the agent in one process (bench/lab/gw-lab-agent); program: the groupwarden host program,")
    print(" its groups counted in the bridge's database it programs; agent/core: 1 / agent us/rep)")
    for n, rss, base, learned in mem:
        print("agent memory at %d memberships (%d learned): %.1f MiB RSS (%.1f MiB idle, %.0f bytes/membership)"
              % (n, learned, rss / 1024, base / 1024, (rss - base) * 1024 / max(learned, 1)))
    if st:
        print("agent start-up, 4094 VLANs x 48 ports (in-memory devices): %.3f s wall, %.3f s cpu, %.1f MiB RSS"
              % (st["seconds"], st["cpu"], st["rss"] / 1024))
    if bst is not None:
        print("bridge with 48 ports created and up: %.3f s (agent/bridge %.1f)" % (bst, st["seconds"] / bst if st
                                                                                   else 0))


if __name__ == "__main__":
    sys.exit(main())
