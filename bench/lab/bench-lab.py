#!/usr/bin/env python3
"""The agent on real packet sockets against the Linux bridge's own snooping.

Runs as root in a network namespace of its own (gwbench-<pid>, removed on
every way out): a bridge br0 with multicast snooping and its querier, the
report port p0 (its other end s0 is where the senders offer frames) and the
router port p1 (other end s1, where general queries come from). Receive
processing of both ports is steered to one processor (RPS), so the bridge's
snooping runs on one core; the agent runs pinned to another one.

For each of IGMPv2 and IGMPv3 and each load (new groups, refreshes) it finds
the highest offered rate that is learned without loss, for the bridge, the
null forwarder, the agent and the groupwarden program:
  - bridge: loss = reports sent - reports the bridge's port counted
    (mcast_stats_enabled), and for new groups every group in its database;
  - agent:  a report is handled when the snooping core counted it (its
    per-interface report counters); loss = the kernel's drops on the agent's
    sockets (PACKET_STATISTICS) + the sockets' receive errors and queue drops
    + reports the core never counted, and for new groups every group not
    learned;
  - null forwarder (gw-lab-agent null): the agent's sockets, receive ring and
    send path, every report sent on to the router port unchanged and nothing
    else done; a report is handled when it was sent on;
  - program: the socket counters of its debug command, and for new groups
    every group missing from the bridge database it programs.
It also takes the processor time per report: the bridge's is the kernel time
(softirq, and interrupt time the tick did not sample) of the steered
processor; the agent's, the null forwarder's and the program's are their
process's user + system time plus the same kernel time of the steered
processor, where their own receive (the socket filter, the copy into the
ring, then the drop at the port's ingress) runs. Once every party of a row
has its rate, the row is run again in rounds, the parties interleaved, each
at its own rate, and a party's figures are the medians over its lossless
trials there (measure_row); the IGMPv2 and IGMPv3 rows of a load are
measured together, their rounds interleaved too. Before each trial the pace
of the party's processor is taken (gw-lab-agent pace) and printed with
--verbose. And the agent's memory
at 100,000 and 1,000,000 memberships, and the agent's start-up with 4094
VLANs x 48 ports on the in-memory device backend.

  bench-lab.py --build DIR [--cpus SENDERS:SOFTIRQ:AGENT] [--quick] [--repeats N] [--verbose]
"""
import argparse
import atexit
import os
import re
import signal
import subprocess
import sys
import tempfile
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


def tempdir(prefix):
    """A new directory, removed at the latest when the driver ends."""
    d = tempfile.mkdtemp(prefix=prefix)
    tempdirs.append(d)
    return d


def drop_tempdir(d):
    if d:
        subprocess.run(["rm", "-rf", d])
        tempdirs.remove(d)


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


def cpu_times(cpu):
    """The processor's /proc/stat line (user nice system idle iowait irq
    softirq steal ...) and the time it was read."""
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("cpu%d " % cpu):
                return time.monotonic(), [int(x) for x in line.split()[1:9]]
    return time.monotonic(), [0] * 8


def kernel_seconds(a, b):
    """The processor's interrupt and softirq time between two readings. The
    kernel samples them at its tick, and a processor that idles between
    bursts stops its tick, so a softirq run from idle lands in no column:
    what the wall time has beyond all the columns (idle is exact) is that
    time too."""
    (t0, c0), (t1, c1) = a, b
    d = [(y - x) / HZ for x, y in zip(c0, c1)]
    user, nice, system, idle, iowait, irq, softirq, steal = d
    unseen = (t1 - t0) - sum(d)
    return irq + softirq + max(0.0, unseen)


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
    """gw-lab-agent: the agent ("run"), or the null forwarder ("null")."""

    def __init__(self, build, cpu, mode="run"):
        self.exe = os.path.join(build, "bench", "lab", "gw-lab-agent")
        self.cpu = cpu
        self.mode = mode
        self.learns = mode == "run"
        self.proc = None
        self.dir = None

    def start(self, senders):
        self.stop()
        # The agent writes its trace file where it runs: a directory of its own.
        self.dir = tempdir("gwbench-agent-")
        self.proc = subprocess.Popen(["ip", "netns", "exec", NS, "taskset", "-c", str(self.cpu), self.exe, self.mode,
                                      "p0", "p1"], cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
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
        drop_tempdir(self.dir)
        self.dir = None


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
        self.stop()
        self.dir = tempdir("gwbench-")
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
        drop_tempdir(self.dir)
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


def host_trial(host, senders, irq_cpu, version, kind, rate, groups, seconds):
    bridge_snooping(False)
    host.start(senders)
    if kind == "refresh":
        senders.send(version, groups, 1, groups, 100000)
        wait_idle(host.cpu_seconds)
        count = max(groups, int((rate or 600000) * seconds))
    else:
        count = groups
    e0, c0, k0 = host.rx_errors(), host.cpu_seconds(), cpu_times(irq_cpu)
    achieved = senders.send(version, groups, 1, count, rate)
    done = wait_idle(host.cpu_seconds)
    k1 = cpu_times(irq_cpu)
    lost = host.rx_errors() - e0
    cpu = host.cpu_seconds() - c0
    if kind == "new":
        # Learned means programmed into the bridge's database; a frame lost
        # is a group missing, so the larger of the two counts.
        wait_stable(bridge_groups)
        lost = max(lost, groups - bridge_groups())
    got = max(count - lost, 0)
    return Trial(rate, achieved, got / max(done - senders.started, 1e-6), got, lost, cpu / max(got, 1),
                 kernel_seconds(k0, k1) / max(got, 1))


# --- one trial ---------------------------------------------------------------------


class Trial:
    """One offered load: the rate the senders reached, the rate the reports
    were handled at (all of them over the time from the first sent to the
    last handled), what was lost (frames, or groups missing) and the
    processor time per report: a process's own (proc) and the kernel's on
    the steered processor (kernel); cpu_per_report is the two together.
    batch: frames sent per send call of the process, when it tells. pace:
    the ns a step of `gw-lab-agent pace` took on the party's processor just
    before the trial (0 when not taken)."""

    def __init__(self, offered, achieved, handled, reports, lost, proc_per_report, kernel_per_report=0.0, batch=0.0):
        self.offered, self.achieved, self.reports = offered, achieved, reports
        self.lost = lost
        self.proc_per_report, self.kernel_per_report = proc_per_report, kernel_per_report
        self.cpu_per_report = proc_per_report + kernel_per_report
        self.batch = batch
        self.rate = min(achieved, handled)
        self.pace = 0.0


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
    r0, d0, k0 = bridge_reports(), backlog_drops(), cpu_times(softirq_cpu)
    achieved = senders.send(version, groups, 1, count, rate)
    got, done = wait_count(bridge_reports, r0 + count)
    k1 = cpu_times(softirq_cpu)
    got -= r0
    lost = (count - got) + (backlog_drops() - d0)
    if kind == "new":
        lost += max(0, groups - bridge_groups())
    # The bridge has no process: all of its time is the kernel's.
    return Trial(rate, achieved, got / max(done - senders.started, 1e-6), got, lost, 0.0,
                 kernel_seconds(k0, k1) / max(got, 1))


def agent_trial(agent, senders, irq_cpu, version, kind, rate, groups, seconds):
    """The agent, or the null forwarder: a report is handled when the core
    counted it (the forwarder: when it sent it on)."""
    bridge_snooping(False)
    agent.start(senders)
    if kind == "refresh":
        senders.send(version, groups, 1, groups, 100000)
        wait_stable(lambda: agent.stats()["reports"])
        count = max(groups, int((rate or 600000) * seconds))
    else:
        count = groups
    s0, k0 = agent.stats(), cpu_times(irq_cpu)
    achieved = senders.send(version, groups, 1, count, rate)
    # Receive errors cover the kernel's drops and a full queue.
    _, done = wait_count(lambda: (lambda r: r["reports"] + r["rxErrors"])(agent.rx()),
                         s0["reports"] + s0["rxErrors"] + count)
    s1, k1 = agent.stats(), cpu_times(irq_cpu)
    got = s1["reports"] - s0["reports"]
    lost = s1["rxErrors"] - s0["rxErrors"]
    lost += max(0.0, count - got - lost)  # anything else that was not handled
    if agent.learns and s1["groups"] < groups:
        lost += groups - s1["groups"]
    batches = s1["txBatches"] + s1["txSingles"] - s0["txBatches"] - s0["txSingles"]
    return Trial(rate, achieved, got / max(done - senders.started, 1e-6), got, lost,
                 (s1["cpu"] - s0["cpu"]) / max(got, 1), kernel_seconds(k0, k1) / max(got, 1),
                 (s1["txFrames"] - s0["txFrames"]) / max(batches, 1))


VERBOSE = False


def traced(run, label="trial"):
    """run, printing each trial with --verbose."""
    if not VERBOSE:
        return run

    def each(r):
        t = run(r)
        print("  %s: offered %.0f sent %.0f handled %.0f lost %.0f cpu %.2f us (process %.2f, kernel %.2f)%s%s"
              % (label, r, t.achieved, t.rate, t.lost, t.cpu_per_report * 1e6, t.proc_per_report * 1e6,
                 t.kernel_per_report * 1e6, " %.1f frames a send" % t.batch if t.batch else "",
                 " pace %.3f ns" % t.pace if t.pace else ""), flush=True)
        return t
    return each


def lossless(run, steps):
    """The highest rate learned without loss (the lower of the rate sent
    and the rate handled): a first trial as fast as the senders go, then a
    bisection below it. Gives the best lossless trial (None if every one
    lost), whether it was the senders' ceiling, and the first trial."""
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
        if mid < 1000:
            break  # rate 0 would mean as fast as they go
        t = run(mid)
        if t.lost == 0:
            lo = mid
            if best is None or t.rate > best.rate:
                best = t
        else:
            # An overrun trial can handle far less than it was offered; a
            # bound from it below a rate already learned without loss says
            # nothing, and the offered rate is the bound then.
            hi = min(mid, 1.05 * t.rate)
            if hi <= lo:
                hi = mid
        if hi - lo < 0.01 * hi:
            break  # found to within 1 %
        mid = (lo + hi) / 2
    return best, False, top


class Figure:
    """A party's figure: the medians over its lossless trials at its
    lossless rate. The processor time per report is the median trial's (the
    mean of the middle two for an even count), its process and kernel parts
    taken from the same trials, so that they add up; rate and frames a send
    are medians of their own. n lossless trials of `tried`, the processor
    time's spread from cpu_min to cpu_max."""

    def __init__(self, trials):
        ok = sorted((t for t in trials if t.lost == 0), key=lambda t: t.cpu_per_report)
        self.n, self.tried = len(ok), len(trials)
        mid = ok[(self.n - 1) // 2:self.n // 2 + 1]
        self.proc_per_report = sum(t.proc_per_report for t in mid) / len(mid)
        self.kernel_per_report = sum(t.kernel_per_report for t in mid) / len(mid)
        self.cpu_per_report = self.proc_per_report + self.kernel_per_report
        self.cpu_min, self.cpu_max = ok[0].cpu_per_report, ok[-1].cpu_per_report
        self.rate = median([t.rate for t in ok])
        self.batch = median([t.batch for t in ok])
        self.pace_min, self.pace_max = min(t.pace for t in ok), max(t.pace for t in ok)
        self.offered = trials[0].offered  # the first trial's: the best of the search
        self.lost = 0


def median(xs):
    xs = sorted(xs)
    n = len(xs)
    return (xs[(n - 1) // 2] + xs[n // 2]) / 2 if n else 0.0


def measure_row(parties, steps, repeats):
    """parties: (name, run, stop) in the order they are measured, of one row
    or of several measured together. Each one's
    lossless rate is found in turn; then rounds offer each party its own
    rate again, the parties interleaved so that a noisy stretch of the
    machine falls on all of them, until each has `repeats` lossless repeats
    (at most 2 x repeats rounds). A repeat that loses lowers that party's
    rate by 5 % for its next one: the best trial of a search is often at the
    edge. Gives per name (figure or None, ceiling, first trial); a figure is
    the medians over the best trial of the search and the lossless
    repeats."""
    found, out = {}, {}
    for name, run, stop in parties:
        found[name] = lossless(traced(run, "trial %s" % name), steps)
        stop()
    samples = {name: [found[name][0]] for name, _, _ in parties if found[name][0] is not None}
    rate = {name: t[0].offered for name, t in samples.items()}
    for _ in range(2 * repeats):
        due = [p for p in parties if p[0] in samples and sum(t.lost == 0 for t in samples[p[0]]) <= repeats]
        if not due:
            break
        for name, run, stop in due:
            t = traced(run, "repeat %s" % name)(rate[name])
            stop()
            samples[name].append(t)
            if t.lost:
                rate[name] = 0.95 * (rate[name] or samples[name][0].rate)
    for name, _, _ in parties:
        best, ceiling, top = found[name]
        out[name] = (Figure(samples[name]) if best is not None else None, ceiling, top)
    return out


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


def paced(run, build, cpu):
    """run, each trial preceded by `gw-lab-agent pace` on `cpu` (the
    processor the party's work runs on): the processor's own speed just
    then, which this shared host moves by a tenth or more for stretches of
    a minute, and the agent's work with it by more (docs/bench-lab.md)."""
    exe = os.path.join(build, "bench", "lab", "gw-lab-agent")

    def each(r):
        out = subprocess.run(["taskset", "-c", str(cpu), exe, "pace"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        m = re.search(r"ns=([0-9.]+)", out)
        t = run(r)
        t.pace = float(m.group(1)) if m else 0.0
        return t
    return each


def fmt_rate(t, ceiling):
    if t is None:
        return "lossy"
    return ("%.0f%s" % (t.rate, "+" if ceiling else ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--cpus", default="10,11,12:13:14", help="sender processors:softirq processor:agent processor")
    ap.add_argument("--quick", action="store_true", help="fewer bisection steps, smaller loads")
    ap.add_argument("--only", default="", help="comma list of: bridge,null,agent,host,memory,startup")
    ap.add_argument("--verbose", action="store_true", help="print every trial, and each figure's spread")
    ap.add_argument("--repeats", type=int,
                    help="lossless trials again at each party's lossless rate (default 3, 1 quick)")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    global VERBOSE
    VERBOSE = a.verbose
    if os.geteuid() != 0:
        print("bench-lab: skipped: needs root (network namespaces, packet sockets)")
        return 0
    parts = set(a.only.split(",")) if a.only else {"bridge", "null", "agent", "host", "memory", "startup"}
    s_cpus, irq_cpu, agent_cpu = a.cpus.split(":")
    s_cpus = [int(c) for c in s_cpus.split(",")]
    irq_cpu, agent_cpu = int(irq_cpu), int(agent_cpu)
    steps = 3 if a.quick else 5
    repeats = a.repeats if a.repeats is not None else (1 if a.quick else 3)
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
    null = Agent(a.build, agent_cpu, "null")
    host = HostAgent(a.build, agent_cpu)
    if "host" in parts and not host.available():
        print("groupwarden or groupwarden-cli not built: the program's own rows are left out")
    rows = []
    for kind, groups in (("new", new_groups), ("refresh", refresh_groups)):
        # The IGMPv2 and IGMPv3 rows of a load are measured together, their
        # repeats taking turns as the parties do: a stretch of minutes in
        # which this shared machine runs the agent slower falls on both rows
        # alike instead of on whichever row it came in.
        made, parties = [], []
        for version in (2, 3):
            row = {"what": "IGMPv%d %s" % (version, "new groups" if kind == "new" else "refreshes")}
            made.append(row)
            # Nothing else may read the ports while another is measured:
            # each party is stopped after each of its trials.
            if "bridge" in parts:
                parties.append((row, "bridge", lambda r, v=version: bridge_trial(senders, irq_cpu, v, kind, r, groups,
                                                                                 refresh_seconds), lambda: None))
            for who, fw in (("null", null), ("agent", agent)):
                if who in parts:
                    parties.append((row, who, lambda r, fw=fw, v=version: agent_trial(fw, senders, irq_cpu, v, kind, r,
                                                                                      groups, refresh_seconds),
                                    fw.stop))
            if "host" in parts and host.available():
                parties.append((row, "host", lambda r, v=version: host_trial(host, senders, irq_cpu, v, kind, r, groups,
                                                                             refresh_seconds), host.stop))
        figures = measure_row([("%s %s" % (row["what"], who),
                                paced(run, a.build, irq_cpu if who == "bridge" else agent_cpu), stop)
                               for row, who, run, stop in parties], steps, repeats)
        for row, who, _, _ in parties:
            f, ceiling, top = figures["%s %s" % (row["what"], who)]
            row[who], row[who + "_ceiling"], row[who + "_top"] = f, ceiling, top
        for row in made:
            print_row(row)
        rows += made
    # The table in the order of the versions.
    rows.sort(key=lambda row: row["what"].split()[0])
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


WHO = (("bridge", "bridge"), ("null", "null fwd"), ("agent", "agent"), ("host", "program"))


def print_row(row):
    def one(t, ceiling, top):
        if t is None:
            return "lossy at every rate tried (as fast as sent: %.0f/s, %.0f lost)" % (top.achieved, top.lost)
        return "%s/s lossless, %.2f us cpu/report (process %.2f, kernel %.2f)%s" % (
            fmt_rate(t, ceiling), t.cpu_per_report * 1e6, t.proc_per_report * 1e6, t.kernel_per_report * 1e6,
            " [%s]" % spread(t) if VERBOSE else "")
    parts = [row["what"]]
    for who, _ in WHO:
        if who in row:
            parts.append("%s: %s" % (who, one(row[who], row[who + "_ceiling"], row[who + "_top"])))
    print(" | ".join(parts), flush=True)


def spread(f):
    return "median of %d/%d lossless, %.2f-%.2f%s" % (
        f.n, f.tried, f.cpu_min * 1e6, f.cpu_max * 1e6,
        ", pace %.3f-%.3f ns" % (f.pace_min, f.pace_max) if f.pace_max else "")


def print_table(rows, mem, st, bst):
    def rate(row, who):
        return fmt_rate(row[who], row.get(who + "_ceiling")) if who in row else "-"

    def ratio(x, y, fmt="%.2f"):
        return fmt % (x / y) if x and y else "-"

    def t_of(row, who):
        return row.get(who)

    # The lossless rates, and each against the bridge's.
    fmt = "%-18s %12s %12s %12s %12s | %7s %7s %7s"
    print(fmt % ("reports/s lossless", "bridge", "null fwd", "agent", "program", "null/br", "agent/br", "prog/br"))
    for row in rows:
        b = t_of(row, "bridge")

        def r(who):
            t = t_of(row, who)
            return ratio(t.rate if t else 0, b.rate if b else 0)
        print(fmt % (row["what"], rate(row, "bridge"), rate(row, "null"), rate(row, "agent"), rate(row, "host"),
                     r("null"), r("agent"), r("host")))
    print("(the highest offered rate handled without loss; '+': the senders' ceiling, no loss there; 'lossy':")
    print(" lost at every rate tried. Ratios: the rate against the bridge's in the same row.)")
    print()
    # Processor time per report: process + kernel, the per-core ratios.
    fmt = "%-18s %6s %13s %13s %13s | %7s %8s %8s %8s"
    print(fmt % ("us/report", "bridge", "null fwd", "agent", "program", "ag/null", "agent/br", "null/br",
                 "prog/br"))
    for row in rows:
        b = t_of(row, "bridge")

        def us(who):
            t = t_of(row, who)
            if not t:
                return "-"
            if who == "bridge":
                return "%.2f" % (t.cpu_per_report * 1e6)
            return "%.2f=%.2f+%.2f" % (t.cpu_per_report * 1e6, t.proc_per_report * 1e6, t.kernel_per_report * 1e6)

        def core(who):
            # Per core against the bridge: the reports one core takes, the
            # bridge's us over this one's.
            t = t_of(row, who)
            return ratio(b.cpu_per_report if b else 0, t.cpu_per_report if t else 0)
        g, n = t_of(row, "agent"), t_of(row, "null")
        print(fmt % (row["what"], us("bridge"), us("null"), us("agent"), us("host"),
                     ratio(g.cpu_per_report if g else 0, n.cpu_per_report if n else 0), core("agent"), core("null"),
                     core("host")))
    print("(processor time per report at the lossless rate, the median over the lossless trials there (the best")
    print(" of the search and the repeats at its rate): total = the process's user + system time + the kernel's")
    print(" softirq and interrupt time on the steered processor, where each one's receive runs (the bridge: all")
    print(" of its work, forwarding included). ag/null: the agent's time over the null forwarder's; X/br: per")
    print(" core against the bridge, the bridge's time over X's (1 / us/report is the reports one core takes).")
    print(" null fwd: the agent's sockets, ring and send path, each report sent on unchanged; program: the")
    print(" groupwarden host program, its groups counted in the bridge's database it programs)")
    if VERBOSE:
        print()
        print("spread of each figure (lossless trials of those at its rate, min-max us/report; pace: ns a step of")
        print(" a fixed multiply chain on the party's processor just before each of them, the processor's own speed):")
        for row in rows:
            print("  %-18s %s" % (row["what"], "; ".join("%s %s" % (label, spread(row[who])) for who, label in WHO
                                                          if row.get(who))))
    batches = ["%s %s %.1f" % (row["what"], who, row[who].batch) for row in rows for who in ("null", "agent")
               if row.get(who) and row[who].batch]
    if batches:
        print("frames a send call (null fwd and agent, at the lossless rate): " + "; ".join(batches))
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
