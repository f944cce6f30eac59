#!/usr/bin/env python3
"""The lab driver's own logic on made-up parties: the search for a party's
lossless rate, the repeats at it and the medians quoted. No sockets, no
namespaces, no timing."""
import os
import tempfile
import types
import unittest

# The driver's file name is not a module name: its code is run into a module
# of its own (its main() does not run).
_DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bench-lab.py")
lab = types.ModuleType("bench_lab")
lab.__file__ = _DRIVER
with open(_DRIVER) as f:
    exec(compile(f.read(), _DRIVER, "exec"), lab.__dict__)

CEILING = 1000000.0  # what the made-up senders reach at rate 0


class Party:
    """Handles up to `capacity` reports/s without loss; overrun at a paced
    rate, it handles `overrun` of its capacity and loses the rest. Its processor time per
    report comes from `cpus` in turn (process and kernel halves)."""

    def __init__(self, capacity, overrun=1.0, cpus=(4.0,), lossy_after=None, losses=()):
        self.capacity, self.overrun, self.cpus = capacity, overrun, cpus
        self.lossy_after = lossy_after  # every trial past this many loses
        self.losses = losses  # and these trials (counted from 1)
        self.offered = []

    def run(self, rate):
        sent = rate or CEILING
        self.offered.append(rate)
        us = self.cpus[(len(self.offered) - 1) % len(self.cpus)] * 1e-6
        late = (self.lossy_after is not None and len(self.offered) > self.lossy_after) or (
            len(self.offered) in self.losses)
        if late:
            return lab.Trial(rate, sent, sent, 1000, 1, us / 2, us / 2)
        if sent <= self.capacity:
            return lab.Trial(rate, sent, sent, 1000, 0, us / 2, us / 2)
        # As fast as the senders go, its queues absorb a burst a little over
        # its capacity; offered a rate just over it, it may collapse.
        handled = 1.1 * self.capacity if rate == 0 else self.overrun * self.capacity
        return lab.Trial(rate, sent, handled, 1000, sent - handled, us / 2, us / 2)


def trial(cpu_us, lost=0, rate=1000.0, offered=1000.0):
    return lab.Trial(offered, rate, rate, 1000, lost, cpu_us * 0.75e-6, cpu_us * 0.25e-6)


class FigureTest(unittest.TestCase):
    def test_median_over_lossless_trials_only(self):
        # (trials, cpu median, n lossless, min, max)
        cases = [
            ([trial(5), trial(3), trial(4)], 4.0, 3, 3.0, 5.0),
            ([trial(5), trial(3), trial(9, lost=10)], 4.0, 2, 3.0, 5.0),
            ([trial(1), trial(10), trial(3), trial(2)], 2.5, 4, 1.0, 10.0),
            ([trial(7)], 7.0, 1, 7.0, 7.0),
        ]
        for trials, cpu, n, lo, hi in cases:
            with self.subTest(cpus=[t.cpu_per_report for t in trials]):
                f = lab.Figure(trials)
                self.assertAlmostEqual(f.cpu_per_report * 1e6, cpu)
                self.assertAlmostEqual((f.proc_per_report + f.kernel_per_report) * 1e6, cpu)
                self.assertEqual((f.n, f.tried), (n, len(trials)))
                self.assertAlmostEqual(f.cpu_min * 1e6, lo)
                self.assertAlmostEqual(f.cpu_max * 1e6, hi)

    def test_rate_is_the_median_of_the_lossless_trials(self):
        f = lab.Figure([trial(1, rate=100), trial(1, rate=300), trial(1, rate=900, lost=1), trial(1, rate=200)])
        self.assertEqual(f.rate, 200)

    def test_pace_spread_is_over_the_lossless_trials(self):
        trials = [trial(1), trial(2), trial(3, lost=5)]
        for t, pace in zip(trials, (1.30, 1.25, 1.60)):
            t.pace = pace
        f = lab.Figure(trials)
        self.assertEqual((f.pace_min, f.pace_max), (1.25, 1.30))
        self.assertIn("pace 1.250-1.300 ns", lab.spread(f))


class PaceTest(unittest.TestCase):
    def test_each_trial_carries_the_pace_taken_before_it(self):
        # (what the probe prints, or None: no probe at all; the pace recorded)
        cases = [("ns=1.2500", 1.25), ("garbage", 0.0), (None, 0.0)]
        for printed, pace in cases:
            with self.subTest(printed=printed), tempfile.TemporaryDirectory() as build:
                if printed is not None:
                    exe = os.path.join(build, "bench", "lab", "gw-lab-agent")
                    os.makedirs(os.path.dirname(exe))
                    with open(exe, "w") as f:
                        f.write("#!/bin/sh\n[ \"$1\" = pace ] && echo '%s'\n" % printed)
                    os.chmod(exe, 0o755)
                t = lab.paced(lambda r: trial(4, rate=r), build, os.sched_getaffinity(0).pop())(500.0)
                self.assertEqual(t.pace, pace)
                self.assertEqual(t.rate, 500.0)


class SearchTest(unittest.TestCase):
    def test_finds_the_rate_and_never_offers_below_a_lossless_one(self):
        # (capacity, what an overrun trial handles of it)
        for capacity, overrun in ((100000, 1.0), (100000, 0.4), (250000, 0.7), (20000, 0.2)):
            with self.subTest(capacity=capacity, overrun=overrun):
                p = Party(capacity, overrun)
                best, ceiling, top = lab.lossless(p.run, 5)
                self.assertIsNotNone(best)
                self.assertEqual(best.lost, 0)
                self.assertFalse(ceiling)
                self.assertGreater(best.rate, 0.97 * capacity)
                self.assertLessEqual(best.rate, capacity)
                # A trial below a rate already learned without loss tells
                # nothing; the search must not spend one there.
                lo = 0.0
                for r in p.offered[1:]:
                    self.assertGreater(r, lo)
                    if r <= capacity:
                        lo = r

    def test_senders_ceiling(self):
        p = Party(2 * CEILING)
        best, ceiling, top = lab.lossless(p.run, 5)
        self.assertTrue(ceiling)
        self.assertIs(best, top)
        self.assertEqual(p.offered, [0])


class RowTest(unittest.TestCase):
    def test_repeats_at_each_rate_interleaved_and_the_median_quoted(self):
        calls = []

        def party(name, p):
            def run(r):
                calls.append(("run", name, r))
                return p.run(r)
            return (name, run, lambda: calls.append(("stop", name)))
        fast = Party(2 * CEILING, cpus=(9.0, 3.0, 4.0))      # ceiling: one search trial, 9 us
        slow = Party(100000, 0.5, cpus=(5.0,))
        never = Party(0)                                      # lossy at every rate
        edge = Party(2 * CEILING, cpus=(2.0,), losses={2})    # its first repeat loses
        flaky = Party(2 * CEILING, cpus=(2.0,), lossy_after=1)  # every repeat loses
        out = lab.measure_row([party("fast", fast), party("slow", slow), party("never", never),
                               party("edge", edge), party("flaky", flaky)], 5, 2)
        # No party runs while another one has not been stopped.
        live = None
        for c in calls:
            if c[0] == "run":
                self.assertIn(live, (None, c[1]))
                live = c[1]
            else:
                live = None
        self.assertEqual(calls[-1][0], "stop")
        # The repeats come last, the parties taking turns, each at its own
        # rate, 5 % lower after a loss, until it has two lossless ones or
        # four rounds went by; none for a party without a rate.
        runs = [(c[1], round(c[2])) for c in calls if c[0] == "run"]
        sb = round(out["slow"][0].offered)
        self.assertGreater(sb, 0)
        self.assertEqual(runs[-11:], [("fast", 0), ("slow", sb), ("edge", 0), ("flaky", 0),
                                      ("fast", 0), ("slow", sb), ("edge", 950000), ("flaky", 950000),
                                      ("edge", 950000), ("flaky", 902500),
                                      ("flaky", 857375)])
        self.assertEqual((out["edge"][0].n, out["edge"][0].tried), (3, 4))
        self.assertEqual((out["flaky"][0].n, out["flaky"][0].tried), (1, 5))
        self.assertAlmostEqual(out["flaky"][0].cpu_per_report * 1e6, 2.0)
        # One that handled nearly nothing is not offered "as fast as they
        # go" (rate 0) again.
        self.assertEqual(never.offered, [0])
        f = out["fast"][0]
        self.assertEqual((f.n, f.tried), (3, 3))
        self.assertAlmostEqual(f.cpu_per_report * 1e6, 4.0)
        self.assertTrue(out["fast"][1])
        self.assertIsNone(out["never"][0])


if __name__ == "__main__":
    unittest.main()
