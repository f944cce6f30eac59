#!/usr/bin/env python3
"""Schema mistakes are refused with the file and line of the mistake."""

import os
import subprocess
import sys
import tempfile
import unittest

MOXGEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "moxgen.py")

# (schema text, line of the mistake, part of the message)
BAD = [
    ("entity A\n", 1, "declared before any namespace"),
    ("namespace N\n  x: U32\n", 2, "outside of any enum, value or entity"),
    ("namespace N\nstruct A\n", 2, "cannot read 'struct A'"),
    ("namespace N\nentity A key k: U32 key j: U32\n", 2, "more than one key"),
    ("namespace N\nentity A frobnicate\n", 2, "unexpected 'frobnicate'"),
    ("namespace N\nentity A key name: U32\n", 2, "key named 'name' must be of type Mox::Name"),
    ("namespace N\nentity A\n  x: U32\n  x: bool\n", 4, "'x' declared twice in A"),
    ("namespace N\nentity A\n  parent: U32\n", 3, "'parent' is taken by Mox::Entity"),
    ("namespace N\nentity A key k: U32\n  k: U32\n", 3, "already a constructor argument"),
    ("namespace N\nentity A\n  c: counter bool\n", 3, "must be U32 or U64"),
    ("namespace N\nentity A\n  c: coll U32\n", 3, "bad collection"),
    ("namespace N\nentity A\n  c: coll U32 -> child B\n", 3, "child type B of c is not an entity"),
    ("namespace N\nentity B\nentity A\n  c: coll U32 -> child B\n", 4, "B of collection c has no key"),
    ("namespace N\nentity B key k: Mox::Name\nentity A\n  c: coll U32 -> child B\n", 4,
     "keyed by Mox::U32 but B's key k is a Mox::Name"),
    ("namespace N\nentity B key k: U32\nentity A\n  c: child B by Mox::Name\n", 4,
     "B is not keyed by Mox::Name"),
    ("namespace N\nentity A\n  x: U32 notify sometimes\n", 3, "only 'notify none'"),
    ("namespace N\nentity A\n  c: coll U32 -> bool notify none\n", 3,
     "'notify none' applies to scalars"),
    ("namespace N\nentity A base Z\n", 2, "base Z of A is not an entity"),
    ("namespace N\nentity A base B\nentity B base A\n", 2, "its own base"),
    ("namespace N\nentity B named\nentity A key k: U32 base B\n", 3,
     "takes its key from its base B"),
    ("namespace N\nenum E\n  a = 1\n  b = 1\n", 4, "value 1 used twice"),
    ("namespace N\nenum E\n  a\n  a\n", 4, "enumerator a declared twice"),
    ("namespace N\nenum E\n  a\nenum F\n  a\n", 5, "also an enumerator of E"),
    ("namespace N\nenum E\n  a\nentity A\n  e: E = b\n", 5, "'b' of e is not an enumerator"),
    ("namespace N\nentity B\nentity A\n  b: B\n", 4, "entity type B cannot be a value"),
    ("namespace N\nvalue V extra\n", 2, "unexpected 'extra'"),
    ("namespace N\nvalue V\n  x U32\n", 3, "bad field"),
    ("namespace N\nentity A\nentity A\n", 3, "type N::A already declared at"),
    ("namespace N\nentity A ctor x\n", 2, "bad argument 'x'"),
]


def run(files, listing=False):
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, text in files.items():
            p = os.path.join(d, name)
            with open(p, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(p)
        args = [sys.executable, MOXGEN, "--out", os.path.join(d, "out")]
        if listing:
            args.append("--list")
        r = subprocess.run(args + paths, capture_output=True, text=True, check=False)
        outputs = []
        for root, _, names in os.walk(os.path.join(d, "out")):
            outputs += [os.path.relpath(os.path.join(root, n), d) for n in names]
        return r, d, sorted(outputs)


class SchemaErrors(unittest.TestCase):
    def test_mistakes_name_file_and_line(self):
        for text, line, message in BAD:
            with self.subTest(text=text):
                r, d, outputs = run({"S.mox": text})
                self.assertEqual(r.returncode, 1)
                self.assertIn(f"S.mox:{line}: error: ", r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(outputs, [])

    def test_types_of_other_files_are_known(self):
        r, _, outputs = run({
            "A.mox": "namespace N\nentity Leaf key k: U32\n",
            "B.mox": "namespace M\nentity Tree\n  leaf: coll U32 -> child N::Leaf\n",
        })
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(outputs, ["out/include/M/Tree.h", "out/include/N/Leaf.h",
                                   "out/moxgen.stamp", "out/src/A.gen.cpp", "out/src/B.gen.cpp"])

    def test_list_prints_the_outputs_and_writes_nothing(self):
        r, d, outputs = run({"A.mox": "namespace N::M\nenum E\n  a\n"}, listing=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), [os.path.join(d, "out/include/N/M/E.h"),
                                            os.path.join(d, "out/src/A.gen.cpp")])
        self.assertEqual(outputs, [])


if __name__ == "__main__":
    unittest.main()
