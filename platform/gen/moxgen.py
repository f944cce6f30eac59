#!/usr/bin/env python3
"""Generates C++ entity, value and enum types from .mox schema files.

    moxgen.py --out DIR [--list] SCHEMA.mox...

writes DIR/include/<Ns path>/<Type>.h for every declared type and
DIR/src/<Group>.gen.cpp for every schema file (<Group> is the file's stem).
With --list it only prints the paths it would write, one per line.
All schema files of one program are read together, so types may refer to
types declared in other files. Files are rewritten only when their text
changes; DIR/moxgen.stamp is touched on every run.

The generated code forwards to the templates of Mox/Accessors.h and
Mox/Type.h; docs/entity-schema.md describes the format and the output.
"""

import argparse
import os
import re
import sys

IDENT = r"[A-Za-z_]\w*"
TYPE = r"(?:::)?[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*(?:<[^<>]*(?:<[^<>]*>[^<>]*)*>)?"

# Short spellings of the framework's basic types.
MOX_ALIASES = {
    "U8": "Mox::U8", "U16": "Mox::U16", "U32": "Mox::U32", "U64": "Mox::U64",
    "Seconds": "Mox::Seconds", "String8": "Mox::String8", "Name": "Mox::Name",
}
# Passed by value; everything else by const reference.
SMALL_TYPES = {
    "bool", "char", "int", "unsigned", "long", "short", "float", "double",
    "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t",
    "Mox::U8", "Mox::U16", "Mox::U32", "Mox::U64", "Mox::Seconds", "Mox::AttributeId",
}
COUNTER_TYPES = {"Mox::U32", "Mox::U64"}

# Members of Mox::Entity and its bases that an attribute may not shadow.
RESERVED = {
    "name", "notifierName", "parent", "parentIs", "parentAttrId", "parentAttrIdIs",
    "isNondestructing", "isNondestructingIs", "attributeString", "notify", "notifieeCount",
    "references", "newRef", "deleteRef", "fwkType", "hasNotificationActiveIs",
    "moxAuditErrors", "auditErrors", "zeroReferencesIs", "moxType", "moxSameCtor",
    "moxRequireCtorArgs", "NotifieeConst", "Notifiee",
}


class SchemaError(Exception):
    def __init__(self, where, msg):
        super().__init__(f"{where[0]}:{where[1]}: error: {msg}")


def cap(s):
    return s[0].upper() + s[1:]


def norm_type(t):
    t = t.strip()
    t = re.sub(r"\s+", " ", t)
    t = re.sub(r"\s*([<>,])\s*", r"\1", t).replace(",", ", ")
    return MOX_ALIASES.get(t, t)


# --- model --------------------------------------------------------------------


class Decl:
    def __init__(self, kind, name, ns, where, schema):
        self.kind, self.name, self.ns, self.where, self.schema = kind, name, ns, where, schema
        self.includes = list(schema.includes)
        self.members = []

    @property
    def qname(self):
        return f"{self.ns}::{self.name}" if self.ns else self.name

    @property
    def header(self):
        return "/".join(self.ns.split("::") + [self.name]) + ".h"


class Entity(Decl):
    def __init__(self, *a):
        super().__init__("entity", *a)
        self.key = None       # Param
        self.named = False
        self.ctor = []        # [Param]
        self.base = None      # type text as written
        self.base_decl = None


class Param:
    def __init__(self, name, type_, where, ref=False, const=False):
        self.name, self.type, self.where, self.ref, self.const = name, type_, where, ref, const
        self.decl = None  # generated type it names, when any


class Attr:
    def __init__(self, name, kind, where):
        self.name, self.kind, self.where = name, kind, where
        self.type = None      # scalar/counter/array/derived value type; coll value type
        self.key = None       # coll key type
        self.child = None     # child/childColl/ref entity type
        self.by = None
        self.const = False
        self.default = None
        self.notify = True
        self.text = None      # method declaration
        self.decl = None      # resolved generated type of type/child
        self.key_decl = None


class Schema:
    def __init__(self, path):
        self.path = path
        self.group = os.path.splitext(os.path.basename(path))[0]
        self.includes = []
        self.decls = []


# --- parsing ------------------------------------------------------------------


def strip_comment(line):
    out, quote = [], None
    for c in line:
        if quote:
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c == "#":
            break
        out.append(c)
    return "".join(out).rstrip()


def parse_params(text, where, allow_ref):
    params = []
    for part in split_top(text, ","):
        m = re.fullmatch(rf"\s*({IDENT})\s*:\s*(ref\s+)?({TYPE})(\s+const)?\s*", part)
        if not m:
            raise SchemaError(where, f"bad argument '{part.strip()}', expected 'name: Type [const]'")
        p = Param(m.group(1), norm_type(m.group(3)), where, bool(m.group(2)), bool(m.group(4)))
        if p.const:
            p.ref = True
        if p.ref and not allow_ref:
            raise SchemaError(where, f"a key cannot be an entity reference ('{part.strip()}')")
        params.append(p)
    return params


def split_top(text, sep):
    parts, depth, cur = [], 0, ""
    for c in text:
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        if c == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += c
    parts.append(cur)
    return parts


def parse_entity_head(ent, rest, where):
    pos = 0
    rest = rest.strip()
    while pos < len(rest):
        tail = rest[pos:]
        m = re.match(rf"key\s+({IDENT})\s*:\s*({TYPE})\s*", tail)
        if m:
            if ent.key or ent.named:
                raise SchemaError(where, f"entity {ent.name} has more than one key")
            ent.key = Param(m.group(1), norm_type(m.group(2)), where)
            pos += m.end()
            continue
        m = re.match(r"named\b\s*", tail)
        if m:
            if ent.key or ent.named:
                raise SchemaError(where, f"entity {ent.name} has more than one key")
            ent.named = True
            ent.key = Param("name", "Mox::Name", where)
            pos += m.end()
            continue
        m = re.match(rf"base\s+({TYPE})\s*", tail)
        if m:
            if ent.base:
                raise SchemaError(where, f"entity {ent.name} has more than one base")
            ent.base = norm_type(m.group(1))
            pos += m.end()
            continue
        m = re.match(r"ctor\s+(.*?)(?=\s+(?:key|named|base)\b|$)", tail)
        if m:
            ent.ctor += parse_params(m.group(1), where, True)
            pos += m.end()
            while pos < len(rest) and rest[pos].isspace():
                pos += 1
            continue
        raise SchemaError(where, f"unexpected '{tail}' in the declaration of entity {ent.name} "
                                 "(expected key, named, ctor or base)")
    if ent.key and ent.key.name == "name" and ent.key.type != "Mox::Name":
        raise SchemaError(where, "a key named 'name' must be of type Mox::Name (it is the "
                                 "entity's name)")


def parse_attr(line, where):
    m = re.fullmatch(rf"derived\s+({IDENT})\s*:\s*({TYPE})", line)
    if m:
        a = Attr(m.group(1), "derived", where)
        a.type = norm_type(m.group(2))
        return a
    m = re.fullmatch(r"method\s+(.+?);?", line)
    if m:
        a = Attr(None, "method", where)
        a.text = m.group(1).strip()
        mm = re.search(rf"({IDENT})\s*\(", a.text)
        if not mm:
            raise SchemaError(where, f"cannot find the name of method '{a.text}'")
        a.name = mm.group(1)
        return a
    m = re.fullmatch(rf"({IDENT})\s*:\s*(.+)", line)
    if not m:
        raise SchemaError(where, f"cannot read member '{line}', expected 'name: kind'")
    name, spec = m.group(1), m.group(2).strip()
    notify = True
    mm = re.fullmatch(r"(.*?)\s+notify\s+none", spec)
    if mm:
        spec, notify = mm.group(1).strip(), False
    elif re.search(r"\bnotify\b", spec):
        raise SchemaError(where, "only 'notify none' is known after an attribute")
    a = None
    m = re.fullmatch(rf"coll\s+({TYPE})\s*->\s*child\s+({TYPE})(\s+ordered)?", spec)
    if m:
        a = Attr(name, "childColl", where)
        a.key, a.child = norm_type(m.group(1)), norm_type(m.group(2))
    if not a:
        m = re.fullmatch(rf"coll\s+({TYPE})\s*->\s*({TYPE})(\s+ordered)?", spec)
        if m:
            a = Attr(name, "valueColl", where)
            a.key, a.type = norm_type(m.group(1)), norm_type(m.group(2))
    if not a and spec.startswith("coll"):
        raise SchemaError(where, f"bad collection '{spec}', expected 'coll K -> V' or "
                                 "'coll K -> child E' [ordered]")
    if not a:
        m = re.fullmatch(rf"child\s+({TYPE})(?:\s+by\s+({TYPE}))?", spec)
        if m:
            a = Attr(name, "child", where)
            a.child = norm_type(m.group(1))
            a.by = norm_type(m.group(2)) if m.group(2) else None
        elif spec.startswith("child"):
            raise SchemaError(where, f"bad child '{spec}', expected 'child E [by K]'")
    if not a:
        m = re.fullmatch(rf"ref\s+({TYPE})(\s+const)?", spec)
        if m:
            a = Attr(name, "ref", where)
            a.child, a.const = norm_type(m.group(1)), bool(m.group(2))
        elif re.match(r"ref\b", spec):
            raise SchemaError(where, f"bad reference '{spec}', expected 'ref E [const]'")
    if not a:
        m = re.fullmatch(rf"array\s+({TYPE})(?:\s*=\s*(.+))?", spec)
        if m:
            a = Attr(name, "array", where)
            a.type, a.default = norm_type(m.group(1)), m.group(2)
        elif re.match(r"array\b", spec):
            raise SchemaError(where, f"bad array '{spec}', expected 'array T [= default]'")
    if not a:
        m = re.fullmatch(rf"counter\s+({TYPE})", spec)
        if m:
            a = Attr(name, "counter", where)
            a.type = norm_type(m.group(1))
            if a.type not in COUNTER_TYPES:
                raise SchemaError(where, f"counter {name} must be U32 or U64, not {a.type}")
        elif re.match(r"counter\b", spec):
            raise SchemaError(where, f"bad counter '{spec}', expected 'counter U32'")
    if not a:
        m = re.fullmatch(rf"({TYPE})(?:\s*=\s*(.+))?", spec)
        if not m:
            raise SchemaError(where, f"cannot read the type of attribute {name}: '{spec}'")
        a = Attr(name, "scalar", where)
        a.type, a.default = norm_type(m.group(1)), m.group(2)
    if a.default is not None:
        a.default = a.default.strip()
    a.notify = notify
    if not notify and a.kind not in ("scalar", "counter", "ref"):
        raise SchemaError(where, "'notify none' applies to scalars, counters and references only")
    return a


def parse_file(path, schema):
    ns = None
    cur = None
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise SchemaError((path, 0), f"cannot read schema: {e.strerror}")
    for no, raw in enumerate(lines, 1):
        where = (path, no)
        line = strip_comment(raw.replace("\t", "    "))
        if not line.strip():
            continue
        indented = line[0].isspace()
        line = line.strip()
        if indented:
            if cur is None:
                raise SchemaError(where, "indented member outside of any enum, value or entity")
            add_member(cur, line, where)
            continue
        cur = None
        m = re.fullmatch(r"namespace\s+((?:::)?[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)", line)
        if m:
            ns = m.group(1).lstrip(":")
            continue
        m = re.fullmatch(r"include\s+(\"[^\"]+\"|<[^>]+>)", line)
        if m:
            schema.includes.append(m.group(1))
            continue
        m = re.fullmatch(rf"(enum|value|entity)\s+({IDENT})(.*)", line)
        if not m:
            raise SchemaError(where, f"cannot read '{line}' (expected namespace, include, enum, "
                                     "value or entity)")
        if ns is None:
            raise SchemaError(where, f"{m.group(1)} {m.group(2)} declared before any namespace")
        kind, name, rest = m.groups()
        if kind == "entity":
            cur = Entity(name, ns, where, schema)
            parse_entity_head(cur, rest, where)
        elif kind == "value":
            if rest.strip():
                raise SchemaError(where, f"unexpected '{rest.strip()}' after value {name}")
            cur = Decl("value", name, ns, where, schema)
        else:
            mm = re.fullmatch(rf"\s*(?::\s*({TYPE}))?\s*", rest)
            if not mm:
                raise SchemaError(where, f"bad enum declaration, expected 'enum {name} [: U8]'")
            cur = Decl("enum", name, ns, where, schema)
            cur.underlying = norm_type(mm.group(1)) if mm.group(1) else None
        schema.decls.append(cur)


def add_member(decl, line, where):
    names = {m.name for m in decl.members}
    if decl.kind == "enum":
        m = re.fullmatch(rf"({IDENT})(?:\s*=\s*(-?(?:0x[0-9a-fA-F]+|\d+)))?", line)
        if not m:
            raise SchemaError(where, f"bad enumerator '{line}', expected 'name [= number]'")
        if m.group(1) in names:
            raise SchemaError(where, f"enumerator {m.group(1)} declared twice in {decl.name}")
        if m.group(2) is not None:
            value = int(m.group(2), 0)
        else:
            value = decl.members[-1].value + 1 if decl.members else 0
        if value in {e.value for e in decl.members}:
            raise SchemaError(where, f"value {value} used twice in enum {decl.name}")
        a = Attr(m.group(1), "enumerator", where)
        a.value = value
        decl.members.append(a)
        return
    if decl.kind == "value":
        m = re.fullmatch(rf"({IDENT})\s*:\s*({TYPE})(?:\s*=\s*(.+))?", line)
        if not m:
            raise SchemaError(where, f"bad field '{line}', expected 'name: Type [= default]'")
        a = Attr(m.group(1), "field", where)
        a.type, a.default = norm_type(m.group(2)), m.group(3)
        if a.default is not None:
            a.default = a.default.strip()
    else:
        a = parse_attr(line, where)
        if a.name in RESERVED:
            raise SchemaError(where, f"attribute name '{a.name}' is taken by Mox::Entity")
        if decl.key and a.name == decl.key.name or a.name in {p.name for p in decl.ctor}:
            raise SchemaError(where, f"'{a.name}' is already a constructor argument of "
                                     f"{decl.name}")
    if a.name in names:
        raise SchemaError(where, f"'{a.name}' declared twice in {decl.name}")
    decl.members.append(a)


# --- resolution ---------------------------------------------------------------


class Model:
    def __init__(self, schemas):
        self.schemas = schemas
        self.types = {}
        for s in schemas:
            for d in s.decls:
                if d.qname in self.types:
                    o = self.types[d.qname]
                    raise SchemaError(d.where, f"type {d.qname} already declared at "
                                               f"{o.where[0]}:{o.where[1]}")
                self.types[d.qname] = d
        self.check_enumerators()
        for d in self.types.values():
            self.resolve(d)
        for d in self.types.values():
            if d.kind == "entity":
                self.check_entity(d, set())

    def lookup(self, type_, ns):
        """The generated declaration a type text names, seen from namespace ns."""
        if type_.startswith("::"):
            return self.types.get(type_[2:])
        parts = ns.split("::") if ns else []
        while True:
            cand = "::".join(parts + [type_])
            if cand in self.types:
                return self.types[cand]
            if not parts:
                return None
            parts.pop()

    def check_enumerators(self):
        seen = {}
        for d in self.types.values():
            if d.kind != "enum":
                continue
            for e in d.members:
                key = (d.ns, e.name)
                if key in seen and seen[key] is not d:
                    raise SchemaError(e.where, f"enumerator {e.name} of {d.name} is also an "
                                               f"enumerator of {seen[key].name} in namespace "
                                               f"{d.ns}")
                seen[key] = d

    def resolve(self, d):
        if d.kind == "entity":
            if d.key:
                d.key.decl = self.lookup(d.key.type, d.ns)
            for p in d.ctor:
                p.decl = self.lookup(p.type, d.ns)
                if p.decl and p.decl.kind == "entity":
                    p.ref = True
            if d.base:
                d.base_decl = self.lookup(d.base, d.ns)
                if not d.base_decl or d.base_decl.kind != "entity":
                    raise SchemaError(d.where, f"base {d.base} of {d.name} is not an entity "
                                               "declared in the schemas")
        for a in d.members:
            if a.kind == "enumerator":
                continue
            if a.type:
                a.decl = self.lookup(a.type, d.ns)
                if a.decl and a.decl.kind == "entity":
                    raise SchemaError(a.where, f"{a.name}: entity type {a.type} cannot be a "
                                               "value; use child, ref or coll -> child")
            if a.key:
                a.key_decl = self.lookup(a.key, d.ns)
            if a.kind in ("child", "childColl"):
                a.decl = self.lookup(a.child, d.ns)
                if not a.decl or a.decl.kind != "entity":
                    raise SchemaError(a.where, f"child type {a.child} of {a.name} is not an "
                                               "entity declared in the schemas")
            if a.kind == "ref":
                a.decl = self.lookup(a.child, d.ns)
                if a.decl and a.decl.kind != "entity":
                    raise SchemaError(a.where, f"ref {a.name} names {a.child}, which is not an "
                                               "entity")
            if a.default is not None and a.decl is not None and a.decl.kind == "enum":
                names = {e.name for e in a.decl.members}
                if not re.fullmatch(r"-?\d+", a.default) and a.default not in names:
                    raise SchemaError(a.where, f"default '{a.default}' of {a.name} is not an "
                                               f"enumerator of {a.decl.name}")

    def check_entity(self, d, seen):
        if d.qname in seen:
            raise SchemaError(d.where, f"entity {d.name} is its own base")
        seen.add(d.qname)
        if d.base_decl:
            self.check_entity(d.base_decl, seen)
            bk = entity_key(d.base_decl)
            if d.key and not (bk and bk.name == d.key.name and
                              same_type(self, bk.type, d.base_decl.ns, d.key.type, d.ns)):
                raise SchemaError(d.where, f"entity {d.name} takes its key from its base "
                                           f"{d.base_decl.name}; its own key must be the same")
        for a in d.members:
            if a.kind == "childColl":
                e = a.decl
                if not entity_key(e):
                    raise SchemaError(a.where, f"child type {e.name} of collection {a.name} "
                                               "has no key")
                kp = entity_key(e)
                if not same_type(self, kp.type, e.ns, a.key, d.ns):
                    raise SchemaError(a.where, f"collection {a.name} is keyed by {a.key} but "
                                               f"{e.name}'s key {kp.name} is a {kp.type}")
            if a.kind == "child" and a.by:
                kp = entity_key(a.decl)
                if not kp or not same_type(self, kp.type, a.decl.ns, a.by, d.ns):
                    raise SchemaError(a.where, f"child {a.name} by {a.by}: {a.decl.name} is not "
                                               f"keyed by {a.by}")


def same_type(model, t1, ns1, t2, ns2):
    d1, d2 = model.lookup(t1, ns1), model.lookup(t2, ns2)
    if d1 or d2:
        return d1 is d2
    return t1.lstrip(":") == t2.lstrip(":")


def entity_key(e):
    """The key parameter of an entity (inherited from its base)."""
    while e:
        if e.key:
            return e.key
        e = e.base_decl
    return None


def own_ctor(e):
    """Constructor arguments after the key: the base's first, then its own."""
    out = own_ctor(e.base_decl) if e.base_decl else []
    return out + e.ctor


def full_params(e):
    k = entity_key(e)
    return ([k] if k else []) + own_ctor(e)


# --- emission helpers ---------------------------------------------------------


class Gen:
    def __init__(self, model):
        self.model = model

    def tname(self, type_, ns_of_text, ns_here):
        """A type text written in ns_of_text, spelled for code in ns_here."""
        d = self.model.lookup(type_, ns_of_text)
        if d is None:
            return type_
        if d.ns == ns_here:
            return d.name
        return "::" + d.qname

    def dname(self, d, ns_here):
        return d.name if d.ns == ns_here else "::" + d.qname

    def is_small(self, type_, ns):
        d = self.model.lookup(type_, ns)
        return type_ in SMALL_TYPES or (d is not None and d.kind == "enum")

    def param_type(self, type_, ns_text, ns_here):
        t = self.tname(type_, ns_text, ns_here)
        return t if self.is_small(type_, ns_text) else f"const {t}&"

    def stored(self, p, ns_here):
        """Storage type of a constructor parameter."""
        t = self.tname(p.type, p.owner_ns, ns_here)
        if p.ref:
            return f"Mox::Ptr<{t} const>" if p.const else f"Mox::Ptr<{t}>"
        return t

    def pparam(self, p, ns_here):
        if p.ref:
            return f"const {self.stored(p, ns_here)}&"
        return self.param_type(p.type, p.owner_ns, ns_here)

    def default_expr(self, a, ns_text, ns_here):
        t = self.tname(a.type, ns_text, ns_here)
        d = a.default
        if d is None:
            return f"{t}{{}}"
        if d == "inf":
            return "Mox::inf"
        if d == "-inf":
            return "-Mox::inf"
        if a.decl is not None and a.decl.kind == "enum":
            if re.fullmatch(r"-?\d+", d):
                return f"static_cast<{t}>({d})"
            return f"{t}::{d}"
        return d


def params_sig(gen, params, ns_here):
    return ", ".join(f"{gen.pparam(p, ns_here)} {p.name}" for p in params)


def arg_names(params):
    return ", ".join(p.name for p in params)


def plan_ref_includes(model):
    """Chooses the referenced entities whose headers an entity header may
    include without closing an include cycle; the others stay forward
    declared."""
    edges = {}
    for d in model.types.values():
        e = set()
        if d.kind == "entity":
            if d.base_decl:
                e.add(d.base_decl)
            for p in ([d.key] if d.key else []) + d.ctor:
                if p.decl is not None and not p.ref:
                    e.add(p.decl)
        for a in d.members:
            if a.kind not in ("ref", "method", "enumerator") and a.decl is not None:
                e.add(a.decl)
            if a.key_decl is not None:
                e.add(a.key_decl)
        e.discard(d)
        edges[d] = e

    def reaches(src, dst):
        seen, todo = set(), [src]
        while todo:
            x = todo.pop()
            if x is dst:
                return True
            if x not in seen:
                seen.add(x)
                todo += edges[x]
        return False

    for d in model.types.values():
        d.ref_includes = []
        if d.kind != "entity":
            continue
        targets = [p.decl for p in d.ctor if p.ref and p.decl is not None]
        targets += [a.decl for a in d.members if a.kind == "ref" and a.decl is not None]
        for x in targets:
            if x is not d and x not in d.ref_includes and not reaches(x, d):
                d.ref_includes.append(x)
                edges[d].add(x)


def fix_owner_ns(model):
    for d in model.types.values():
        if d.kind == "entity":
            for p in ([d.key] if d.key else []) + d.ctor:
                p.owner_ns = d.ns


# --- enum ---------------------------------------------------------------------


def emit_enum_header(gen, d):
    ns = d.ns
    under = f" : {d.underlying}" if d.underlying else ""
    o = []
    o.append(f"enum {d.name}{under} {{")
    for e in d.members:
        o.append(f"  {e.name} = {e.value},")
    o.append("};")
    o.append("")
    o.append(f"// The enumerator's name, or \"{d.name}(<number>)\" for any other value.")
    o.append(f"std::string stringValue({d.name} v);")
    o.append(f"std::ostream& operator<<(std::ostream& os, {d.name} v);")
    o.append("// The name between single quotes.")
    o.append(f"std::string valueToStrep({d.name} v);")
    o.append(f"// The value named exactly `text`, or of that number; any other raises")
    o.append(f"// Mox::RangeException \"{d.name}\".")
    o.append(f"{d.name} {d.name}Instance(std::string_view text);")
    o.append(f"{d.name} {d.name}Instance(int64_t number);")
    o.append("// Name or number; false for anything else.")
    o.append(f"bool moxReadText(std::string_view text, {d.name}* out);")
    o.append("// One token (quoted or not) converted as by the text Instance.")
    o.append(f"void moxReadValue(Mox::TextReader& r, {d.name}* out);")
    o.append("template <class It>")
    o.append(f"void sequenceToValue(It& it, It end, {d.name}* v) {{")
    o.append("  Mox::sequenceToValue(it, end, v);")
    o.append("}")
    body = "\n".join(o)
    incs = ['<cstdint>', '<ostream>', '<string>', '<string_view>', '"Mox/Text.h"', '"Mox/Types.h"']
    return wrap_header(d, incs, [], body)


def emit_enum_source(gen, d):
    n = d.name
    o = []
    o.append(f"std::string stringValue({n} v) {{")
    o.append("  switch (v) {")
    for e in d.members:
        o.append(f"    case {e.name}: return \"{e.name}\";")
    o.append("  }")
    o.append(f"  return \"{n}(\" + std::to_string(static_cast<int64_t>(v)) + \")\";")
    o.append("}")
    o.append("")
    o.append(f"std::ostream& operator<<(std::ostream& os, {n} v) {{ return os << stringValue(v); }}")
    o.append("")
    o.append(f"std::string valueToStrep({n} v) {{ return \"'\" + stringValue(v) + \"'\"; }}")
    o.append("")
    o.append(f"{n} {n}Instance(std::string_view text) {{")
    for e in d.members:
        o.append(f"  if (text == \"{e.name}\") return {e.name};")
    o.append(f"  throw Mox::RangeException(\"{n}\");")
    o.append("}")
    o.append("")
    o.append(f"{n} {n}Instance(int64_t number) {{")
    o.append("  switch (number) {")
    for e in d.members:
        o.append(f"    case {e.value}: return {e.name};")
    o.append("    default: break;")
    o.append("  }")
    o.append(f"  throw Mox::RangeException(\"{n}\");")
    o.append("}")
    o.append("")
    o.append(f"bool moxReadText(std::string_view text, {n}* out) {{")
    o.append("  int64_t number = 0;")
    o.append("  try {")
    o.append("    *out = Mox::readText(text, &number) ? " + f"{n}Instance(number) : {n}Instance(text);")
    o.append("  } catch (const Mox::RangeException&) {")
    o.append("    return false;")
    o.append("  }")
    o.append("  return true;")
    o.append("}")
    o.append("")
    o.append(f"void moxReadValue(Mox::TextReader& r, {n}* out) {{")
    o.append("  std::string token;")
    o.append(f"  if (!r.token(&token)) throw Mox::RangeException(\"{n}\");")
    o.append(f"  *out = {n}Instance(token);")
    o.append("}")
    o.append("")
    o.append("namespace {")
    o.append(f"const Mox::Type {n}Type(\"{d.qname}\", Mox::TypeKind::enumeration);")
    o.append(f"const Mox::TypeRegistration {n}Registration({n}Type);")
    o.append("}  // namespace")
    return "\n".join(o)


# --- value --------------------------------------------------------------------


def emit_value_header(gen, d):
    ns, n = d.ns, d.name
    fields = d.members
    o = []
    o.append(f"struct {n} {{")
    for f in fields:
        t = gen.tname(f.type, ns, ns)
        init = f" = {gen.default_expr(f, ns, ns)}" if f.default is not None else "{}"
        o.append(f"  {t} {f.name}{init};")
    if fields:
        o.append("")
    o.append(f"  {n}() = default;")
    if fields:
        sig = ", ".join(f"{gen.param_type(f.type, ns, ns)} {f.name}" for f in fields)
        init = ", ".join(f"{f.name}({f.name})" for f in fields)
        o.append(f"  {'explicit ' if len(fields) == 1 else ''}{n}({sig}) : {init} {{}}")
    o.append("")
    eq = " && ".join(f"{f.name} == o.{f.name}" for f in fields) or "true"
    o.append(f"  bool operator==(const {n}& o) const {{ return {eq}; }}")
    o.append(f"  bool operator!=(const {n}& o) const {{ return !(*this == o); }}")
    o.append("  // Field by field, in declaration order.")
    o.append(f"  bool operator<(const {n}& o) const;")
    o.append("")
    o.append("  static const Mox::Type& moxType();")
    o.append("};")
    o.append("")
    o.append(f"// Value('{d.qname}', ** {{'field': value, ...}})")
    o.append(f"std::string valueToStrep(const {n}& v);")
    o.append(f"std::ostream& operator<<(std::ostream& os, const {n}& v);")
    o.append("// Reads the text valueToStrep writes; see Mox::ValueTextReader for the errors.")
    o.append(f"void moxReadValue(Mox::TextReader& r, {n}* out);")
    o.append(f"bool moxReadText(std::string_view text, {n}* out);")
    o.append("template <class It>")
    o.append(f"void sequenceToValue(It& it, It end, {n}* v) {{")
    o.append("  Mox::sequenceToValue(it, end, v);")
    o.append("}")
    incs = ['<ostream>', '<string>', '<string_view>', '"Mox/Text.h"', '"Mox/Types.h"']
    incs += value_includes(gen, d, [f.decl for f in fields])
    return wrap_header(d, incs, [], "\n".join(o), extra_pre=["class Type;"])


def value_includes(gen, d, decls):
    out = []
    for x in decls:
        if x is not None and x is not d and f'"{x.header}"' not in out:
            out.append(f'"{x.header}"')
    return out


def emit_value_source(gen, d):
    ns, n = d.ns, d.name
    fields = d.members
    o = []
    o.append(f"bool {n}::operator<(const {n}& o) const {{")
    for f in fields:
        o.append(f"  if ({f.name} < o.{f.name}) return true;")
        o.append(f"  if (o.{f.name} < {f.name}) return false;")
    if not fields:
        o.append("  (void)o;")
    o.append("  return false;")
    o.append("}")
    o.append("")
    o.append(f"std::string valueToStrep(const {n}& v) {{")
    chain = "".join(f".field(\"{f.name}\", v.{f.name})" for f in fields)
    if not fields:
        o.append("  (void)v;")
    o.append(f"  return Mox::ValueTextWriter(\"{d.qname}\"){chain}.done();")
    o.append("}")
    o.append("")
    o.append(f"std::ostream& operator<<(std::ostream& os, const {n}& v) {{ return os << valueToStrep(v); }}")
    o.append("")
    o.append(f"void moxReadValue(Mox::TextReader& r, {n}* out) {{")
    o.append(f"  Mox::ValueTextReader in(r, \"{n}\", \"{d.qname}\");")
    o.append(f"  *out = {n}();")
    o.append("  std::string field;")
    o.append("  while (in.nextField(&field)) {")
    first = True
    for f in fields:
        t = gen.tname(f.type, ns, ns)
        kw = "if" if first else "} else if"
        first = False
        o.append(f"    {kw} (field == \"{f.name}\") {{")
        o.append(f"      in.value(\"{f.name}\", &out->{f.name});")
    if fields:
        o.append("    } else {")
        o.append("      in.unknownField(field);")
        o.append("    }")
    else:
        o.append("    in.unknownField(field);")
    o.append("  }")
    o.append("}")
    o.append("")
    o.append(f"bool moxReadText(std::string_view text, {n}* out) {{")
    o.append("  Mox::TextReader r(text);")
    o.append(f"  {n} v;")
    o.append("  moxReadValue(r, &v);")
    o.append("  if (!r.atEnd()) return false;")
    o.append("  *out = v;")
    o.append("  return true;")
    o.append("}")
    o.append("")
    o.append(f"const Mox::Type& {n}::moxType() {{")
    o.append("  static const Mox::Type type = [] {")
    o.append(f"    Mox::Type t(\"{d.qname}\", Mox::TypeKind::value);")
    for i, f in enumerate(fields):
        o.append(f"    t.attributeIs(Mox::Attribute({258 + i}, \"{f.name}\", "
                 f"Mox::AttributeKind::scalar, \"{f.type}\"));")
    o.append("    return t;")
    o.append("  }();")
    o.append("  return type;")
    o.append("}")
    o.append("")
    o.append("namespace {")
    o.append(f"const Mox::TypeRegistration {n}Registration({n}::moxType());")
    o.append("}  // namespace")
    return "\n".join(o)


# --- entity -------------------------------------------------------------------


def attr_ids(d):
    """(attribute or param, id) for the entity's own attributes."""
    first = 258
    if d.base_decl:
        ids = attr_ids(d.base_decl)
        first = ids[-1][1] + 1 if ids else base_first_id(d.base_decl)
    out = []
    nxt = first
    items = []
    if d.key and not d.base_decl and d.key.name != "name":
        items.append(d.key)
    items += d.ctor
    items += [a for a in d.members if a.kind != "method"]
    for it in items:
        out.append((it, nxt))
        nxt += 1
    return out


def base_first_id(d):
    ids = attr_ids(d)
    return ids[-1][1] + 1 if ids else 258


def id_const(name):
    return "k" + cap(name)


class EntityGen:
    def __init__(self, gen, d):
        self.g, self.d = gen, d
        self.ns = d.ns
        self.n = d.name
        self.key = entity_key(d)
        self.params = full_params(d)
        self.own_ctor = own_ctor(d)
        self.base = gen.dname(d.base_decl, self.ns) if d.base_decl else "Mox::Entity"
        self.ids = attr_ids(d)
        self.forward = []    # generated entities only referenced
        self.includes = []   # generated headers needed in full
        self.out_of_line = []

    def t(self, type_):
        return self.g.tname(type_, self.ns, self.ns)

    def pt(self, type_):
        return self.g.param_type(type_, self.ns, self.ns)

    def need(self, decl):
        if decl is not None and decl is not self.d and f'"{decl.header}"' not in self.includes:
            self.includes.append(f'"{decl.header}"')

    def ref_type(self, a):
        t = self.t(a.child)
        return f"Mox::Ptr<{t} const>" if a.const else f"Mox::Ptr<{t}>"

    def forward_decl(self, decl):
        if decl is not None and decl is not self.d and decl not in self.forward:
            self.forward.append(decl)

    def header(self):
        d, n = self.d, self.n
        if d.base_decl:
            self.need(d.base_decl)
        for p in d.ctor + ([d.key] if d.key else []):
            if p.decl is not None:
                if p.ref:
                    self.forward_decl(p.decl)
                else:
                    self.need(p.decl)
        o = []
        # Entities are made and dropped in great numbers (one per membership):
        # their memory comes from block pools (Mox/Pool.h).
        # (A derived type takes its base's pool operators, which hand a block
        # of another size to the allocator.)
        pooled = "" if d.base_decl else f", public Mox::Pooled<{n}>"
        o.append(f"class {n} : public {self.base}{pooled} {{")
        o.append(" public:")
        o.append("  class NotifieeConst;")
        o.append("  class Notifiee;")
        its = []
        for a in d.members:
            if a.kind == "valueColl":
                its.append(f"  using {cap(a.name)}IteratorConst = Mox::ValueColl<{self.t(a.key)}, "
                           f"{self.t(a.type)}>::Cursor;")
                its.append(f"  using {cap(a.name)}Iterator = {cap(a.name)}IteratorConst;")
            elif a.kind == "childColl":
                its.append(f"  using {cap(a.name)}IteratorConst = Mox::ChildCursor<{self.t(a.key)}, "
                           f"{self.t(a.child)}>;")
                its.append(f"  using {cap(a.name)}Iterator = {cap(a.name)}IteratorConst;")
        if its:
            o.append("")
            o += its
        o.append("")
        for it, i in self.ids:
            o.append(f"  static constexpr Mox::AttributeId {id_const(it.name)} = {i};")
        if self.ids:
            o.append("")
        sig = params_sig(self.g, self.params, self.ns)
        explicit = "explicit " if len(self.params) == 1 else ""
        o.append(f"  {explicit}{n}({sig});")
        o.append(f"  ~{n}() override;")
        o.append("")
        # key and constructor arguments
        if d.key and d.key.name != "name" and not d.base_decl:
            o.append(f"  {self.t(d.key.type)} {d.key.name}() const {{ return {d.key.name}_; }}")
            o.append(f"  Mox::Name moxKeyName() const override {{ return Mox::toText({d.key.name}_); }}")
        for p in d.ctor:
            if p.ref:
                o.append(f"  {self.g.stored(p, self.ns)} {p.name}() const;")
            else:
                o.append(f"  {self.g.stored(p, self.ns)} {p.name}() const {{ return {p.name}_; }}")
        inl = []  # out-of-class inline bodies
        members = []
        notifiee = []
        dtor = []
        for a in d.members:
            getattr(self, "attr_" + a.kind)(a, o, inl, members, notifiee, dtor)
        o.append("")
        o.append("  std::string attributeString(Mox::AttributeId id) const override;")
        o.append("  const Mox::Type* fwkType() const override;")
        o.append("  static const Mox::Type& moxType();")
        o.append("  // Whether a child built with these arguments would equal this one.")
        o.append(f"  bool moxSameCtor({sig}) const;")
        o.append("  // Raises the name-in-use exception for an argument that differs.")
        o.append(f"  void moxRequireCtorArgs({params_sig(self.g, self.own_ctor, self.ns)}) const;")
        store = []
        if d.key and not d.base_decl and d.key.name != "name":
            store.append(f"  {self.t(d.key.type)} {d.key.name}_;")
        for p in d.ctor:
            store.append(f"  {self.g.stored(p, self.ns)} {p.name}_;")
        store += members
        # Members with 8-byte alignment first, the narrower ones after them in
        # declaration order, so that the narrow ones share words instead of
        # each padding out its own.
        wide = ("  Mox::Seconds ", "  double ", "  Mox::U64 ", "  uint64_t ", "  int64_t ",
                "  Mox::Ptr<", "  Mox::ValueColl<", "  Mox::ChildColl<", "  Mox::String8 ",
                "  Mox::Name ", "  std::string ")
        store = sorted(store, key=lambda m: 0 if m.startswith(wide) else 1)
        # The constructor's initializers follow this order (source()).
        self.member_order = [m.rstrip(";").split()[-1] for m in store]
        if store:
            o.append("")
            o.append(" private:")
            o += store
        o.append("};")
        o.append("")
        nbase = f"{self.base}::NotifieeConst"
        o.append(f"class {n}::NotifieeConst : public Mox::NotifieeConstOf<{n}, {nbase}> {{")
        o.append(" public:")
        o.append("  // Built with a notifier, a notifiee binds to it without running a handler.")
        o.append("  using NotifieeConstOf::NotifieeConstOf;")
        o += notifiee
        o.append("  // Delivers the notification of one attribute again (the whole")
        o.append("  // collection for a collection); Mox::kAllAttributes: every one.")
        o.append("  void handleNotification(Mox::AttributeId id) override;")
        o.append("};")
        o.append("")
        o.append(f"class {n}::Notifiee : public Mox::NotifieeOf<{n}, {n}::NotifieeConst> {{")
        o.append(" public:")
        o.append("  using NotifieeOf::NotifieeOf;")
        o.append("};")
        inl += self.handle_notification(nbase)
        if inl:
            o.append("")
            o += inl
        self.dtor = dtor
        for x in d.ref_includes:
            self.need(x)
        self.forward = [f for f in self.forward if f not in d.ref_includes]
        incs = ['<cstddef>', '<string>', '"Mox/Accessors.h"', '"Mox/Types.h"']
        incs += self.includes
        return wrap_header(d, incs, self.forward, "\n".join(o), extra_pre=["class Type;"])

    def handle_notification(self, nbase):
        calls = []
        for a in self.d.members:
            if a.kind in ("derived", "method"):
                continue
            A = cap(a.name)
            if a.kind in ("valueColl", "childColl"):
                calls.append((id_const(a.name), [f"on{A}moxImmediate();", f"on{A}();"]))
            else:
                calls.append((id_const(a.name), [f"on{A}();"]))
        n = self.n
        o = [f"inline void {n}::NotifieeConst::handleNotification(Mox::AttributeId id) {{"]
        if calls:
            o.append("  switch (id) {")
            for c, body in calls:
                o.append(f"    case {n}::{c}:")
                o += [f"      {b}" for b in body]
                o.append("      return;")
            o.append("    default:")
            o.append("      break;")
            o.append("  }")
        o.append(f"  {nbase}::handleNotification(id);")
        if calls:
            o.append("  if (id != Mox::kAllAttributes) return;")
            for c, body in calls:
                o += [f"  {b}" for b in body]
        o.append("}")
        return o

    # Each attr_<kind> appends declarations to o, out-of-class inline bodies to
    # inl, data members, notifiee virtuals and destructor statements.

    def attr_scalar(self, a, o, inl, members, notifiee, dtor):
        self.need(a.decl)
        t, p, n = self.t(a.type), self.pt(a.type), self.n
        o.append(f"  {t} {a.name}() const {{ return {a.name}_; }}")
        o.append(f"  void {a.name}Is({p} v);")
        if a.notify:
            inl.append(f"inline void {n}::{a.name}Is({p} v) {{ Mox::scalarSet(*this, {a.name}_, "
                       f"v, {id_const(a.name)}, &NotifieeConst::on{cap(a.name)}); }}")
        else:
            inl.append(f"inline void {n}::{a.name}Is({p} v) {{ {a.name}_ = v; }}")
        dflt = self.g.default_expr(a, self.ns, self.ns)
        members.append(f"  {t} {a.name}_ = {dflt};" if a.default is not None else f"  {t} {a.name}_{{}};")
        notifiee.append(f"  virtual void on{cap(a.name)}() {{}}")

    def attr_counter(self, a, o, inl, members, notifiee, dtor):
        t, n = a.type, self.n
        o.append(f"  {t} {a.name}() const {{ return {a.name}_; }}")
        o.append(f"  void {a.name}Is({t} v);")
        o.append(f"  void {a.name}Inc({t} n = 1);")
        on = f"{id_const(a.name)}, &NotifieeConst::on{cap(a.name)}"
        if a.notify:
            inl.append(f"inline void {n}::{a.name}Is({t} v) {{ Mox::scalarSet(*this, {a.name}_, v, {on}); }}")
            inl.append(f"inline void {n}::{a.name}Inc({t} n) {{ Mox::counterInc(*this, {a.name}_, n, {on}); }}")
        else:
            inl.append(f"inline void {n}::{a.name}Is({t} v) {{ {a.name}_ = v; }}")
            inl.append(f"inline void {n}::{a.name}Inc({t} n) {{ {a.name}_ = static_cast<{t}>({a.name}_ + n); }}")
        members.append(f"  {t} {a.name}_ = 0;")
        notifiee.append(f"  virtual void on{cap(a.name)}() {{}}")

    def attr_array(self, a, o, inl, members, notifiee, dtor):
        self.need(a.decl)
        t, p, n = self.t(a.type), self.pt(a.type), self.n
        dflt = self.g.default_expr(a, self.ns, self.ns)
        if a.default is not None and a.decl is None:
            dflt = f"{t}({dflt})"  # a literal takes the element type
        o.append(f"  // Indexed from 0; an index never written reads as {a.default or 'the default'}.")
        o.append(f"  {t} {a.name}(Mox::U32 index) const;")
        o.append(f"  void {a.name}Is(Mox::U32 index, {p} v);")
        o.append(f"  void {a.name}Notify(Mox::U32 index) const;")
        inl.append(f"inline {t} {n}::{a.name}(Mox::U32 index) const {{ return Mox::arrayGet({a.name}_, "
                   f"index, {dflt}); }}")
        inl.append(f"inline void {n}::{a.name}Is(Mox::U32 index, {p} v) {{")
        inl.append(f"  Mox::arraySet(*this, {a.name}_, {id_const(a.name)}, &NotifieeConst::on{cap(a.name)}, index, v, "
                   f"{dflt});")
        inl.append("}")
        inl.append(f"inline void {n}::{a.name}Notify(Mox::U32 index) const {{ "
                   f"Mox::notifyKey(*this, {id_const(a.name)}, &NotifieeConst::on{cap(a.name)}, index); }}")
        members.append(f"  Mox::ValueColl<Mox::U32, {t}> {a.name}_;")
        notifiee.append(f"  virtual void on{cap(a.name)}(Mox::U32) {{}}")
        notifiee.append(f"  virtual void on{cap(a.name)}() {{}}")

    def coll_common(self, a, o, inl, kt, kp, ret_del):
        n, A = self.n, cap(a.name)
        on = f"&NotifieeConst::on{A}"
        o.append(f"  {ret_del} {a.name}Del(const {A}IteratorConst& it);")
        o.append(f"  void {a.name}DelAll();")
        o.append(f"  size_t {a.name}Size() const {{ return {a.name}_.size(); }}")
        o.append(f"  bool {a.name}Contains({kp} k) const {{ return {a.name}_.contains(k); }}")
        o.append(f"  {A}IteratorConst {a.name}Iterator() const {{ return {a.name}_.cursor(this); }}")
        o.append(f"  // Starts at `from` or, when absent, at the next key after it.")
        o.append(f"  {A}IteratorConst {a.name}Iterator({kp} from) const {{ "
                 f"return {a.name}_.cursorAt(from, this); }}")
        o.append(f"  void {a.name}Notify({kp} k) const;")
        o.append(f"  void {a.name}Notify() const;")
        inl.append(f"inline {ret_del} {n}::{a.name}Del(const {A}IteratorConst& it) {{ "
                   f"return {a.name}Del(it.key()); }}")
        aid = id_const(a.name)
        inl.append(f"inline void {n}::{a.name}Notify({kp} k) const {{ Mox::notifyKey(*this, {aid}, {on}, k); }}")
        inl.append(f"inline void {n}::{a.name}Notify() const {{ "
                   f"Mox::notifyWhole(*this, {aid}, &NotifieeConst::on{A}moxImmediate, {on}); }}")

    def attr_valueColl(self, a, o, inl, members, notifiee, dtor):
        self.need(a.decl)
        self.need(a.key_decl)
        n, A = self.n, cap(a.name)
        kt, kp = self.t(a.key), self.pt(a.key)
        vt, vp = self.t(a.type), self.pt(a.type)
        on = f"&NotifieeConst::on{A}"
        o.append(f"  {vt} {a.name}({kp} k) const {{ return {a.name}_.get(k); }}")
        o.append(f"  void {a.name}Is({kp} k, {vp} v);")
        if a.type == "bool":
            o.append(f"  void {a.name}Is({kp} k) {{ {a.name}Is(k, true); }}")
        o.append(f"  {vt} {a.name}Del({kp} k);")
        tail = []
        self.coll_common(a, o, tail, kt, kp, vt)
        inl.append(f"inline void {n}::{a.name}Is({kp} k, {vp} v) {{ "
                   f"Mox::collSet(*this, {a.name}_, {id_const(a.name)}, {on}, k, v); }}")
        inl.append(f"inline {vt} {n}::{a.name}Del({kp} k) {{ "
                   f"return Mox::collDel(*this, {a.name}_, {id_const(a.name)}, {on}, k); }}")
        inl.append(f"inline void {n}::{a.name}DelAll() {{ "
                   f"Mox::collDelAll(*this, {a.name}_, {id_const(a.name)}, {on}); }}")
        inl += tail
        members.append(f"  Mox::ValueColl<{kt}, {vt}> {a.name}_;")
        notifiee.append(f"  virtual void on{A}({kt}) {{}}")
        notifiee.append(f"  virtual void on{A}moxImmediate() {{}}")
        notifiee.append(f"  virtual void on{A}() {{}}")

    def attr_childColl(self, a, o, inl, members, notifiee, dtor):
        self.need(a.decl)
        self.need(a.key_decl)
        e = a.decl
        n, A = self.n, cap(a.name)
        kt, kp = self.t(a.key), self.pt(a.key)
        et = self.g.dname(e, self.ns)
        on = f"&NotifieeConst::on{A}"
        args = own_ctor(e)
        k = "key" if "k" in {p.name for p in args} else "k"
        sig = ", ".join([f"{kp} {k}"] + [f"{self.g.pparam(p, self.ns)} {p.name}" for p in args])
        call = ", ".join([k] + [p.name for p in args])
        o.append(f"  Mox::Ptr<{et}> {a.name}({kp} k) const {{ return {a.name}_.get(k); }}")
        o.append(f"  // Creates the child under k, or returns the one there when its arguments")
        o.append(f"  // are the same.")
        o.append(f"  Mox::Ptr<{et}> {a.name}Is({sig});")
        o.append(f"  Mox::Ptr<{et}> {a.name}Del({kp} k);")
        tail = []
        self.coll_common(a, o, tail, kt, kp, f"Mox::Ptr<{et}>")
        inl.append(f"inline Mox::Ptr<{et}> {n}::{a.name}Is({sig}) {{")
        inl.append(f"  return Mox::childIs(*this, {a.name}_, {id_const(a.name)}, {on}, {call});")
        inl.append("}")
        inl.append(f"inline Mox::Ptr<{et}> {n}::{a.name}Del({kp} k) {{ "
                   f"return Mox::childDel(*this, {a.name}_, {id_const(a.name)}, {on}, k); }}")
        inl.append(f"inline void {n}::{a.name}DelAll() {{ "
                   f"Mox::childDelAll(*this, {a.name}_, {id_const(a.name)}, {on}); }}")
        inl += tail
        members.append(f"  Mox::ChildColl<{kt}, {et}> {a.name}_;")
        notifiee.append(f"  virtual void on{A}({kt}) {{}}")
        notifiee.append(f"  virtual void on{A}moxImmediate() {{}}")
        notifiee.append(f"  virtual void on{A}() {{}}")
        dtor.append(f"  Mox::releaseChildren(*this, {a.name}_);")

    def attr_child(self, a, o, inl, members, notifiee, dtor):
        self.need(a.decl)
        e = a.decl
        n, A = self.n, cap(a.name)
        et = self.g.dname(e, self.ns)
        on = f"&NotifieeConst::on{A}"
        params = full_params(e)
        sig = ", ".join(f"{self.g.pparam(p, self.ns)} {p.name}" for p in params)
        call = ", ".join([id_const(a.name), on] + [p.name for p in params])
        o.append(f"  Mox::Ptr<{et}> {a.name}() const {{ return {a.name}_; }}")
        o.append(f"  // Keeps the child when built with the same arguments, else replaces it.")
        o.append(f"  Mox::Ptr<{et}> {a.name}Is({sig});")
        o.append(f"  Mox::Ptr<{et}> new{A}({sig});")
        o.append(f"  Mox::Ptr<{et}> {a.name}Del();")
        inl.append(f"inline Mox::Ptr<{et}> {n}::{a.name}Is({sig}) {{")
        inl.append(f"  return Mox::singleChildIs(*this, {a.name}_, {call});")
        inl.append("}")
        inl.append(f"inline Mox::Ptr<{et}> {n}::new{A}({sig}) {{")
        inl.append(f"  return Mox::singleChildNew(*this, {a.name}_, {call});")
        inl.append("}")
        inl.append(f"inline Mox::Ptr<{et}> {n}::{a.name}Del() {{ "
                   f"return Mox::singleChildDel(*this, {a.name}_, {id_const(a.name)}, {on}); }}")
        members.append(f"  Mox::Ptr<{et}> {a.name}_;")
        notifiee.append(f"  virtual void on{A}() {{}}")
        dtor.append(f"  Mox::releaseChild(*this, {a.name}_);")

    def attr_ref(self, a, o, inl, members, notifiee, dtor):
        if a.decl is not None:
            self.forward_decl(a.decl)
        rt = self.ref_type(a)
        o.append(f"  {rt} {a.name}() const;")
        o.append(f"  void {a.name}Is(const {rt}& v);")
        members.append(f"  {rt} {a.name}_;")
        notifiee.append(f"  virtual void on{cap(a.name)}() {{}}")
        self.out_of_line.append(f"{rt} {self.n}::{a.name}() const {{ return {a.name}_; }}")
        if a.notify:
            self.out_of_line.append(
                f"void {self.n}::{a.name}Is(const {rt}& v) {{ "
                f"Mox::scalarSet(*this, {a.name}_, v, {id_const(a.name)}, "
                f"&NotifieeConst::on{cap(a.name)}); }}")
        else:
            self.out_of_line.append(f"void {self.n}::{a.name}Is(const {rt}& v) {{ {a.name}_ = v; }}")

    def attr_derived(self, a, o, inl, members, notifiee, dtor):
        self.need(a.decl)
        o.append(f"  {self.t(a.type)} {a.name}() const;  // derived")

    def attr_method(self, a, o, inl, members, notifiee, dtor):
        o.append(f"  {a.text};")

    # --- source ---

    def source(self):
        d, n = self.d, self.n
        o = []
        sig = params_sig(self.g, self.params, self.ns)
        init = []
        if d.base_decl:
            bparams = full_params(d.base_decl)
            init.append(f"{self.base}({arg_names(bparams)})")
        elif self.key and self.key.name != "name":
            init.append("Mox::Entity(Mox::Entity::keyNamed)")
        elif self.key:
            init.append(f"Mox::Entity(Mox::toText({self.key.name}))")
        fields = []
        if d.key and not d.base_decl and d.key.name != "name":
            fields.append(d.key.name)
        fields += [p.name for p in d.ctor]
        order = getattr(self, "member_order", [])
        fields.sort(key=lambda f: order.index(f + "_") if f + "_" in order else len(order))
        init += [f"{f}_({f})" for f in fields]
        o.append(f"{n}::{n}({sig})" + (f"\n    : {', '.join(init)} {{}}" if init else " {}"))
        o.append("")
        if self.dtor:
            o.append(f"{n}::~{n}() {{")
            o += self.dtor
            o.append("}")
        else:
            o.append(f"{n}::~{n}() = default;")
        o.append("")
        for p in d.ctor:
            if p.ref:
                o.append(f"{self.g.stored(p, self.ns)} {n}::{p.name}() const {{ return {p.name}_; }}")
        if any(p.ref for p in d.ctor):
            o.append("")
        if self.out_of_line:
            o += self.out_of_line
            o.append("")
        keyname = self.key.name if self.key else None
        cmp = []
        if keyname:
            cmp.append(f"this->{keyname}() == {keyname}")
        cmp += [f"this->{p.name}() == {p.name}" for p in self.own_ctor]
        o.append(f"bool {n}::moxSameCtor({sig}) const {{")
        if not cmp:
            o.append("  return true;")
        else:
            o.append(f"  return {' && '.join(cmp)};")
        o.append("}")
        o.append("")
        o.append(f"void {n}::moxRequireCtorArgs({params_sig(self.g, self.own_ctor, self.ns)}) const {{")
        for p in self.own_ctor:
            o.append(f"  Mox::requireSameArg(\"_{p.name}\", {p.name}, this->{p.name}());")
        o.append("}")
        o.append("")
        o.append(f"std::string {n}::attributeString(Mox::AttributeId id) const {{")
        if self.ids:
            o.append("  switch (id) {")
            for it, i in self.ids:
                o.append(f"    case {id_const(it.name)}: return \"{it.name}\";")
            o.append("    default: break;")
            o.append("  }")
        o.append(f"  return {self.base}::attributeString(id);")
        o.append("}")
        o.append("")
        o.append(f"const Mox::Type* {n}::fwkType() const {{ return &moxType(); }}")
        o.append("")
        o += self.type_record()
        o.append("")
        o.append("namespace {")
        o.append(f"const Mox::TypeRegistration {n}Registration({n}::moxType());")
        o.append("}  // namespace")
        return "\n".join(o)

    def type_record(self):
        d, n = self.d, self.n
        o = []
        base = f"&{self.base}::moxType()" if d.base_decl else "nullptr"
        o.append(f"const Mox::Type& {n}::moxType() {{")
        o.append(f"  static constexpr const char* kName = \"{d.qname}\";")
        o.append("  static const Mox::Type type = [] {")
        o.append(f"    Mox::Type t(kName, Mox::TypeKind::entity, {base});")
        for it, i in self.ids:
            o += ["    {"] + ["      " + line for line in self.attr_record(it)] + ["    }"]
        if not self.own_ctor:
            if self.key:
                o.append(f"    t.factoryIs(Mox::keyFactory<{n}, {self.t(self.key.type)}>());")
            else:
                o.append(f"    t.factoryIs([](const Mox::Name&) -> Mox::Ptr<Mox::PtrInterface> "
                         f"{{ return Mox::make<{n}>(); }});")
        sig = params_sig(self.g, self.params, self.ns)
        names = ", ".join(f"\"{p.name}\"" for p in self.params)
        o.append(f"    Mox::argFactoryIs(t, +[]({sig}) -> Mox::Ptr<{n}> {{")
        o.append(f"      return Mox::make<{n}>({', '.join(p.name for p in self.params)});")
        o.append(f"    }}, {{{names}}});")
        o.append("    return t;")
        o.append("  }();")
        o.append("  return type;")
        o.append("}")
        return o

    def attr_record(self, it):
        n = self.n
        C = n
        if isinstance(it, Param):
            kind = "key" if it is self.d.key else "ctorArg"
            tn = it.type + (" const" if it.const else "")
            o = [f"Mox::Attribute a({id_const(it.name)}, \"{it.name}\", Mox::AttributeKind::{kind}, "
                 f"\"{tn}\");"]
            o.append(f"a.get = Mox::textGetter<{C}>(kName, [](const {C}& o) {{ return o.{it.name}(); }});")
            if it.ref:
                o.append(f"Mox::entityGetter<{C}>(a, kName, [](const {C}& o) {{ return o.{it.name}(); }});")
            o.append("t.attributeIs(std::move(a));")
            return o
        a = it
        kinds = {"scalar": "scalar", "counter": "counter", "array": "array",
                 "valueColl": "valueColl", "childColl": "childColl", "child": "child",
                 "ref": "ref", "derived": "derived"}
        if a.kind == "valueColl":
            tn = f"coll {a.key} -> {a.type}"
        elif a.kind == "childColl":
            tn = f"coll {a.key} -> child {a.child}"
        elif a.kind == "child":
            tn = f"child {a.child}" + (f" by {a.by}" if a.by else "")
        elif a.kind == "ref":
            tn = f"ref {a.child}" + (" const" if a.const else "")
        elif a.kind == "array":
            tn = f"array {a.type}"
        elif a.kind == "counter":
            tn = f"counter {a.type}"
        else:
            tn = a.type
        o = [f"Mox::Attribute a({id_const(a.name)}, \"{a.name}\", Mox::AttributeKind::{kinds[a.kind]}, "
             f"\"{tn}\");"]
        if a.kind in ("scalar", "counter", "derived", "child", "ref"):
            o.append(f"a.get = Mox::textGetter<{C}>(kName, [](const {C}& o) {{ return o.{a.name}(); }});")
        if a.kind in ("scalar", "counter"):
            t = self.t(a.type)
            o.append(f"a.set = Mox::textSetter<{C}, {t}>(kName, \"{a.name}\", [](auto& o, {t} v) "
                     f"{{ o.{a.name}Is(v); }});")
        if a.kind in ("child", "ref"):
            o.append(f"Mox::entityGetter<{C}>(a, kName, [](const {C}& o) {{ return o.{a.name}(); }});")
        if a.kind == "ref":
            rt = self.ref_type(a)
            o.append(f"Mox::objectSetter<{C}, {rt}>(a, kName, [](auto& o, const {rt}& v) "
                     f"{{ o.{a.name}Is(v); }});")
        if a.kind == "child":
            params = full_params(a.decl)
            if len(params) == 1 and params[0] is entity_key(a.decl):
                kt = self.g.tname(params[0].type, a.decl.ns, self.ns)
                o.append(f"Mox::entityMaker<{C}, {kt}>(a, kName, [](auto& o, const {kt}& k) "
                         f"{{ return o.{a.name}Is(k); }});")
        if a.kind in ("valueColl", "array"):
            kt = self.t(a.key) if a.kind == "valueColl" else "Mox::U32"
            vt = self.t(a.type)
            o.append(f"Mox::keyedAccess<{C}>(a, kName, [](const {C}& o) -> const auto& {{ return o.{a.name}_; }});")
            o.append(f"Mox::entryGetter<{C}, {kt}>(a, kName, [](const {C}& o, const {kt}& k) "
                     f"{{ return o.{a.name}(k); }});")
            o.append(f"Mox::entrySetter<{C}, {kt}, {vt}>(a, kName, [](auto& o, const {kt}& k, const {vt}& v) "
                     f"{{ o.{a.name}Is(k, v); }});")
            if a.kind == "valueColl":
                o.append(f"Mox::entryDeleter<{C}, {kt}>(a, kName, [](auto& o, const {kt}& k) {{ "
                         f"return o.{a.name}Contains(k) && (o.{a.name}Del(k), true); }});")
        if a.kind == "childColl":
            kt = self.t(a.key)
            o.append(f"Mox::keyedAccess<{C}>(a, kName, [](const {C}& o) -> const auto& {{ return o.{a.name}_; }});")
            o.append(f"Mox::entityGetterAt<{C}, {kt}>(a, kName, [](const {C}& o, const {kt}& k) "
                     f"{{ return o.{a.name}(k); }});")
            o.append(f"Mox::entryDeleter<{C}, {kt}>(a, kName, [](auto& o, const {kt}& k) {{ "
                     f"return bool(o.{a.name}Del(k)); }});")
            if not own_ctor(a.decl):
                o.append(f"Mox::entityMaker<{C}, {kt}>(a, kName, [](auto& o, const {kt}& k) "
                         f"{{ return o.{a.name}Is(k); }});")
        o.append("t.attributeIs(std::move(a));")
        return o


# --- files --------------------------------------------------------------------

BANNER = "// Generated by moxgen.py from {src}; do not edit."


def wrap_line(line, width=100):
    """Breaks a long generated line: a one-line body goes on its own line,
    then a long argument list breaks after a comma."""
    if len(line) <= width:
        return [line]
    indent = line[:len(line) - len(line.lstrip())]
    m = re.fullmatch(r"(\s*)(.*\)(?: const)?) \{ (.*) \}", line)
    if m and not m.group(2).lstrip().startswith("//"):
        return wrap_line(m.group(1) + m.group(2) + " {", width) + \
            wrap_line(m.group(1) + "  " + m.group(3), width) + [m.group(1) + "}"]
    if line.lstrip().startswith("//"):
        return [line]
    cut, quote = -1, None
    for i, c in enumerate(line[:width]):
        if quote:
            if c == "\\":
                continue
            if c == quote and line[i - 1] != "\\":
                quote = None
        elif c in "\"'":
            quote = c
        elif line.startswith(", ", i):
            cut = i
    if cut <= len(indent) or "(" not in line[:cut]:
        return [line]
    return [line[:cut + 1]] + wrap_line(indent + "    " + line[cut + 2:], width)


def wrap_lines(text):
    out = []
    for line in text.split("\n"):
        out += wrap_line(line)
    return "\n".join(out)


def wrap_header(d, incs, forward, body, extra_pre=()):
    o = [BANNER.format(src=os.path.basename(d.schema.path)), "#pragma once", ""]
    std = sorted({i for i in incs if i.startswith("<")})
    own = []
    for i in list(d.includes) + [i for i in incs if not i.startswith("<")]:
        if i not in own and i.strip('"') != d.header:
            own.append(i)
    for i in std:
        o.append(f"#include {i}")
    if std:
        o.append("")
    for i in own:
        o.append(f"#include {i}")
    o.append("")
    if extra_pre:
        o.append("namespace Mox {")
        o += list(extra_pre)
        o.append("}  // namespace Mox")
        o.append("")
    fwd = {}
    for f in forward:
        fwd.setdefault(f.ns, []).append(f.name)
    for ns, names in fwd.items():
        o.append(f"namespace {ns} {{")
        for nm in names:
            o.append(f"class {nm};")
        o.append(f"}}  // namespace {ns}")
        o.append("")
    o.append(f"namespace {d.ns} {{")
    o.append("")
    o.append(wrap_lines(body))
    o.append("")
    o.append(f"}}  // namespace {d.ns}")
    return "\n".join(o) + "\n"


def source_file(gen, schema, bodies, extra_headers):
    o = [BANNER.format(src=os.path.basename(schema.path)), ""]
    heads = []
    for d in schema.decls:
        heads.append(f'"{d.header}"')
    for h in extra_headers:
        if h not in heads:
            heads.append(h)
    for h in heads:
        o.append(f"#include {h}")
    o.append("")
    o.append('#include "Mox/Type.h"')
    o.append("")
    for d, body in bodies:
        o.append(f"namespace {d.ns} {{")
        o.append("")
        o.append(wrap_lines(body))
        o.append("")
        o.append(f"}}  // namespace {d.ns}")
        o.append("")
    return "\n".join(o)


def generate(paths, out):
    schemas = []
    for p in paths:
        s = Schema(p)
        parse_file(p, s)
        schemas.append(s)
    groups = {}
    for s in schemas:
        if s.group in groups:
            raise SchemaError((s.path, 1), f"two schema files named {s.group}.mox "
                                           f"({groups[s.group].path})")
        groups[s.group] = s
    model = Model(schemas)
    fix_owner_ns(model)
    plan_ref_includes(model)
    gen = Gen(model)
    files = {}
    for s in schemas:
        bodies = []
        extra = []
        for d in s.decls:
            hpath = os.path.join(out, "include", d.header)
            if d.kind == "enum":
                files[hpath] = emit_enum_header(gen, d)
                bodies.append((d, emit_enum_source(gen, d)))
            elif d.kind == "value":
                files[hpath] = emit_value_header(gen, d)
                bodies.append((d, emit_value_source(gen, d)))
            else:
                eg = EntityGen(gen, d)
                files[hpath] = eg.header()
                bodies.append((d, eg.source()))
                for f in eg.forward:
                    extra.append(f'"{f.header}"')
        spath = os.path.join(out, "src", s.group + ".gen.cpp")
        files[spath] = source_file(gen, s, bodies, extra)
    return files


def main(argv):
    ap = argparse.ArgumentParser(description="Generate C++ types from .mox schemas.")
    ap.add_argument("--out", required=True, help="output directory")
    ap.add_argument("--list", action="store_true", help="print the output paths only")
    ap.add_argument("schemas", nargs="*")
    args = ap.parse_args(argv)
    try:
        files = generate(args.schemas, args.out)
    except SchemaError as e:
        print(e, file=sys.stderr)
        return 1
    if args.list:
        for p in sorted(files):
            print(os.path.abspath(p))
        return 0
    for path, text in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "moxgen.stamp"), "w", encoding="utf-8") as f:
        f.write("\n".join(sorted(os.path.abspath(p) for p in files)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
