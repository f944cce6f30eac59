// Saving and loading the state file. The entities are walked through their
// type records, so every stored attribute of the status and counter types is
// kept without a list here to maintain; on loading, each value goes through
// the attribute's own text reader, and anything that does not read ends the
// load.
//
// Saving writes the text straight out (no document tree), a piece at a time:
// the walk keeps a stack of the entities it is inside and reads collections
// a page at a time after the last key it read, so a piece costs what it
// writes, whatever the size of the state.
#include "HostStateFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace GroupWardenHost {

namespace {

constexpr const char* kFormat = "groupwarden-state";
// Holds the key of a single child, which has no map entry of its own to carry it. The '=' keeps it
// apart from the attribute names beside it.
constexpr const char* kChildKey = "=key";
constexpr const char* kEntitiesKey = "entities";
// Entries read from a collection at once.
constexpr size_t kPage = 64;
// A value collection up to this size is written on its entity's line.
constexpr size_t kFlowEntries = 16;
// The text is kept in chunks of about this size.
constexpr size_t kChunk = size_t(1) << 20;
// Units between two looks at the clock.
constexpr size_t kUnitsPerClock = 16;

// Thrown from anywhere in the load, with the place in its text; loadStateText turns it into a
// false return and an error message.
struct StateFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Byte strings may hold bytes that are no valid text, so they are stored in hexadecimal.
bool isBytes(const Mox::Attribute& a) { return a.typeName == "Mox::String8"; }

// Not kept: what the last "no querier" message named, whose text form does
// not read back while its interface is empty. It only holds back repeats
// of that message.
bool isKept(const Mox::Attribute& a) { return a.name != "noQuerierLogInfo"; }

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Takes exactly what hex() writes: an even number of digits, lower case only. "410a" gives the two
// bytes 0x41 and 0x0a; "410A" is refused.
std::string unhex(const std::string& s, const std::string& where) {
  auto val = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw StateFault(where + ": not a hexadecimal byte string");
  };
  if (s.size() % 2) throw StateFault(where + ": not a hexadecimal byte string");
  std::string out;
  for (size_t i = 0; i < s.size(); i += 2) out += char(val(s[i]) << 4 | val(s[i + 1]));
  return out;
}

// The text of the key attribute of an entity; empty when its type has none.
std::string keyText(const Mox::PtrInterface& obj) {
  const Mox::Type* t = obj.fwkType();
  if (!t) return {};
  for (const Mox::Attribute* a : t->allAttributes()) {
    if (a->kind == Mox::AttributeKind::key && a->get) return a->get(obj);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Writing

// A 64-bit hash of a byte stream that does not depend on how the stream is
// cut into pieces.
class StreamHash {
 public:
  // Fills up a word begun by an earlier call, takes whole words directly, and buffers the rest.
  // byte() puts the first byte lowest, which is the word that memcpy reads on a little-endian
  // machine; the result is independent of the cuts because the two agree.
  void add(const char* p, size_t n) {
    len_ += n;
    while (n > 0 && fill_ > 0) {
      byte(uint8_t(*p++));
      --n;
    }
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      mix(w);
    }
    while (n-- > 0) byte(uint8_t(*p++));
  }
  // Finishes a copy, so more may be added afterwards. The buffer holds at most 7 bytes, which
  // leaves its top byte free for their number: "a" and "a" followed by a zero byte have the same
  // buffer but the counts 1 and 2.
  uint64_t value() const {
    StreamHash h = *this;
    h.mix(h.buf_ ^ (uint64_t(h.fill_) << 56));
    h.mix(h.len_);
    return h.h_ ^ (h.h_ >> 31);
  }

 private:
  void byte(uint8_t b) {
    buf_ |= uint64_t(b) << (8 * fill_);
    if (++fill_ == 8) {
      mix(buf_);
      buf_ = 0;
      fill_ = 0;
    }
  }
  void mix(uint64_t w) {
    h_ ^= w;
    h_ *= 0x9fb21c651e98df25ULL;
    h_ ^= h_ >> 29;
  }
  uint64_t h_ = 0x243f6a8885a308d3ULL;
  uint64_t buf_ = 0;
  uint64_t len_ = 0;
  unsigned fill_ = 0;
};

bool plainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '/' || c == '+' || c == '-';
}

// Whether `s` reads back as itself when written without quotes, in block
// and in flow context alike: letters, digits and . _ / + -, with ':' only
// between two of them (MAC addresses), never a lone '-', never a null.
bool plain(std::string_view s) {
  // These texts would read back as a null, which the loader does not take for a value, so they are
  // quoted. Numbers need no quotes, since the loader takes every scalar as text.
  if (s.empty() || s == "-" || s == "null" || s == "Null" || s == "NULL") return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (plainChar(s[i])) continue;
    // "00:1c:73" stays plain; "a:" and "::1" are quoted, as a colon at either end could be taken
    // for YAML syntax.
    if (s[i] == ':' && i > 0 && i + 1 < s.size() && plainChar(s[i - 1]) && plainChar(s[i + 1])) continue;
    return false;
  }
  return true;
}

// Control characters become \x escapes, a newline for instance \x0a, so a scalar never spans
// lines. Bytes from 0x80 up go out unchanged.
void appendScalar(std::string& out, std::string_view s) {
  if (plain(s)) {
    out += s;
    return;
  }
  static const char* d = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += d[u >> 4];
      out += d[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Decides what the file holds. An attribute counts only if it can be read here and, in general,
// set again by the loader. Key attributes fall to the default, since an entity's key is written as
// the name of its entry.
bool stored(const Mox::Attribute& a) {
  switch (a.kind) {
    case Mox::AttributeKind::scalar:
    case Mox::AttributeKind::counter:
      return a.get && a.set && isKept(a);
    case Mox::AttributeKind::valueColl:
      return (a.entriesAfter || (a.keys && a.getAt)) && a.setAt;
    // newAt is not asked for: the loader makes the entries of contextStatus another way, in
    // Loader::contexts.
    case Mox::AttributeKind::childColl:
      return a.entriesAfter || (a.keys && a.entityAt);
    case Mox::AttributeKind::child:
      return a.entityAt && a.newAt;
    default:
      return false;
  }
}

bool isCollection(const Mox::Attribute& a) {
  return a.kind == Mox::AttributeKind::valueColl || a.kind == Mox::AttributeKind::childColl;
}

// A piece of a collection: through the record's paged access, or (a record
// without it) the whole collection on the first call.
std::vector<Mox::KeyedEntry> entriesOf(const Mox::Attribute& a, const Mox::PtrInterface& obj,
                                       const std::string* after, size_t max) {
  // `after` is the last key already read, or null for the start. A record without paged access
  // ignores `max`, gives everything at once and then nothing, which ends the caller's paging.
  if (a.entriesAfter) return a.entriesAfter(obj, after, max);
  std::vector<Mox::KeyedEntry> out;
  if (after) return out;
  for (std::string& k : a.keys(obj)) {
    Mox::KeyedEntry e;
    e.key = std::move(k);
    if (a.kind == Mox::AttributeKind::childColl) {
      e.entity = a.entityAt(obj, e.key);
    } else {
      e.text = a.getAt(obj, e.key);
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

// The writer's whole state between two pieces: the stack of open entities, the text so far and its
// hash. unit() does one small amount of work and returns, so the walk can pause after any unit
// while the entities change before the next.
struct StateTextBuilder::Walk {
  // An entity written in block style, one attribute a line.
  struct Frame {
    // A counted reference, so the entity outlives a pause even if it is removed from the tree
    // meanwhile.
    Mox::Ptr<Mox::Entity> obj;
    // Points into `types`. An unordered_map does not move its elements when it grows, so this
    // stays valid as more types are added.
    const std::vector<const Mox::Attribute*>* attrs = nullptr;
    size_t next = 0;    // the next attribute
    size_t indent = 0;  // of the entity's attributes
    // For a single child only: its key, written as the last line of the entity.
    std::string childKey;
    // The collection being walked, one entry a line; its name is written
    // with the first entry (or with {} when none is left).
    const Mox::Attribute* coll = nullptr;
    std::vector<Mox::KeyedEntry> page;
    size_t pageAt = 0;
    // A copy, because the entries of a child collection are moved out of the page as they are
    // written.
    std::string last;  // the page's last key: the next page starts after it
    // The page came back full, so another may follow. Exactly 64 entries therefore cost one more,
    // empty, read.
    bool more = false;
    bool named = false;
  };

  Walk(const HostEntities& e, double now, const std::string& bootId)
      : roots{e.status, e.protocolConfig, e.protocolStatus, e.mountedCounterDir} {
    // These attributes are recognized later by address, which is cheaper than comparing names and
    // cannot confuse equal names of different types.
    counterTime = Snoop::Status::moxType().attribute("counterUpdateTime");
    contextConfigs = Snoop::IgmpProtocolConfig::moxType().attribute("contextConfig");
    contextStatuses = Snoop::IgmpProtocolStatus::moxType().attribute("contextStatus");
    // A chunk is closed only after the unit that fills it, so the extra quarter takes the overrun
    // without a reallocation.
    out.reserve(kChunk + kChunk / 4);
    out += "format: ";
    out += kFormat;
    out += "\nversion: " + std::to_string(kStateVersion) + "\nboot: ";
    appendScalar(out, bootId);
    out += "\nsavedAt: ";
    // The time of saving differs each time; kept out of the hash, it lets two saves of an
    // unchanged state have equal fingerprints.
    excluded([&] { out += Mox::toText(now); });
    out += '\n';
  }

  // What `fn` appends stays out of the fingerprint.
  template <class F>
  void excluded(F fn) {
    // What came before is hashed first; then the mark is moved past the new text, so that text is
    // never hashed.
    hashPending();
    fn();
    hashed = out.size();
  }
  // Keeps the rule that everything in `out` before `hashed` has been hashed or deliberately left
  // out.
  void hashPending() {
    hash.add(out.data() + hashed, out.size() - hashed);
    hashed = out.size();
  }
  // Between units: a full chunk is put by.
  void chunkEnd() {
    if (out.size() < kChunk) return;
    // Has to come before the move: afterwards the unhashed tail would be out of reach in `chunks`.
    hashPending();
    chunks.push_back(std::move(out));
    out = std::string();
    out.reserve(kChunk + kChunk / 4);
    hashed = 0;
  }
  size_t size() const {
    size_t n = out.size();
    for (const std::string& c : chunks) n += c.size();
    return n;
  }
  std::string joined() const {
    std::string t;
    t.reserve(size());
    for (const std::string& c : chunks) t += c;
    t += out;
    return t;
  }
  void indent(size_t n) { out.append(n, ' '); }

  // Filters a type's attributes once and remembers the list. A null type gets an empty list. The
  // reference returned stays valid for the whole walk, and frames hold on to it.
  const std::vector<const Mox::Attribute*>& attrsOf(const Mox::Type* t) {
    auto it = types.find(t);
    if (it != types.end()) return it->second;
    std::vector<const Mox::Attribute*> v;
    if (t) {
      for (const Mox::Attribute* a : t->allAttributes()) {
        if (stored(*a)) v.push_back(a);
      }
    }
    return types.emplace(t, std::move(v)).first->second;
  }

  void value(const Mox::Attribute& a, const Mox::PtrInterface& obj) {
    std::string v = a.get(obj);
    if (isBytes(a)) v = hex(v);
    // The time of the last counter update goes into the file but not into the fingerprint, so its
    // moving on does not by itself make the state look changed.
    if (&a == counterTime) {
      excluded([&] { appendScalar(out, v); });
    } else {
      appendScalar(out, v);
    }
  }
  void flowEntries(const std::vector<Mox::KeyedEntry>& entries) {
    out += '{';
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) out += ", ";
      appendScalar(out, entries[i].key);
      out += ": ";
      appendScalar(out, entries[i].text);
    }
    out += '}';
  }

  // Writes `obj` under `key` at `at` spaces: on one line when it has no
  // children and small value collections, else its line and a frame.
  void entity(const Mox::Ptr<Mox::Entity>& obj, std::string_view key, size_t at, std::string childKey) {
    // Counted here for both forms, once for each entity. The loader counts the mappings it loads
    // and compares.
    ++entities;
    const std::vector<const Mox::Attribute*>& attrs = attrsOf(obj->fwkType());
    // Shared scratch space, kept to save allocations. It is free to reuse because this method
    // never calls itself: children are left to later units.
    peeks.resize(attrs.size());
    bool flow = true;
    for (size_t i = 0; i < attrs.size() && flow; ++i) {
      const Mox::Attribute& a = *attrs[i];
      peeks[i].clear();
      if (a.kind == Mox::AttributeKind::valueColl) {
        // One entry more than fits on a line is enough to tell: 17 entries read means block style,
        // 16 or fewer stay on the line and are written from this same read.
        peeks[i] = entriesOf(a, *obj, nullptr, kFlowEntries + 1);
        flow = peeks[i].size() <= kFlowEntries;
      } else if (a.kind == Mox::AttributeKind::childColl) {
        flow = entriesOf(a, *obj, nullptr, 1).empty();
      } else if (a.kind == Mox::AttributeKind::child) {
        flow = !a.entityAt(*obj, "");
      }
    }
    indent(at);
    appendScalar(out, key);
    out += ':';
    // Only the entity's own line is written now. The attributes follow in later units through the
    // new frame, two spaces further in.
    if (!flow) {
      out += '\n';
      Frame f;
      f.obj = obj;
      f.attrs = &attrs;
      f.indent = at + 2;
      f.childKey = std::move(childKey);
      stack.push_back(std::move(f));
      return;
    }
    out += " {";
    bool first = true;
    for (size_t i = 0; i < attrs.size(); ++i) {
      const Mox::Attribute& a = *attrs[i];
      // The one-line form is chosen only when a child is absent, so there is nothing to write and
      // the attribute's name is left out too.
      if (a.kind == Mox::AttributeKind::child) continue;  // absent
      if (!first) out += ", ";
      first = false;
      out += a.name;
      out += ": ";
      if (a.kind == Mox::AttributeKind::valueColl) {
        flowEntries(peeks[i]);
      } else if (a.kind == Mox::AttributeKind::childColl) {
        out += "{}";
      } else {
        value(a, *obj);
      }
    }
    if (!childKey.empty()) {
      if (!first) out += ", ";
      appendScalar(out, kChildKey);
      out += ": ";
      appendScalar(out, childKey);
    }
    out += "}\n";
  }

  // One unit of work: an entity, a run of values, or a page of a value
  // collection.
  void unit() {
    // An empty stack means that a section has ended or none has begun: the next root starts here,
    // and after the last one comes the closing count.
    if (stack.empty()) {
      static const char* const names[] = {"status", "protocolConfig", "protocolStatus", "counters"};
      if (nextRoot < 4) {
        const size_t r = nextRoot++;
        // A root that is null writes no section; the loader refuses a file in which one of the
        // four is missing.
        if (roots[r]) entity(roots[r], names[r], 0, {});
        return;
      }
      // Must stay the last line: the loader takes its presence at the end as the sign that the
      // file is whole.
      out += kEntitiesKey;
      out += ": " + std::to_string(entities) + "\n";
      finished = true;
      return;
    }
    // An index and not a reference, because entity() may push a frame and move the others.
    const size_t top = stack.size() - 1;
    if (stack[top].coll) {
      collectionUnit(top);
      return;
    }
    Frame& f = stack[top];
    if (f.next == f.attrs->size()) {
      if (!f.childKey.empty()) {
        indent(f.indent);
        appendScalar(out, kChildKey);
        out += ": ";
        appendScalar(out, f.childKey);
        out += '\n';
      }
      stack.pop_back();
      return;
    }
    const Mox::Attribute& a = *(*f.attrs)[f.next];
    if (a.kind == Mox::AttributeKind::child) {
      // Advanced before the call below, after which `f` may no longer point to a live frame.
      ++f.next;
      Mox::Ptr<Mox::Entity> c = a.entityAt(*f.obj, "");
      if (!c) return;
      std::string k = keyText(*c);
      // A type without a key attribute is recreated under its entity name instead.
      if (k.empty()) k = c->name();
      const size_t at = f.indent;
      entity(c, a.name, at, std::move(k));  // may grow the stack
      return;
    }
    if (isCollection(a)) {
      std::vector<Mox::KeyedEntry> page = entriesOf(a, *f.obj, nullptr, kPage);
      // Small value collections take one line; `page` holds up to 64 entries, so a size of 16 or
      // less proves that it is the whole collection.
      if (a.kind == Mox::AttributeKind::valueColl && page.size() <= kFlowEntries) {
        indent(f.indent);
        out += a.name;
        out += ": ";
        flowEntries(page);
        out += '\n';
        ++f.next;
        return;
      }
      f.coll = &a;
      f.page = std::move(page);
      f.pageAt = 0;
      f.more = f.page.size() == kPage;
      if (f.more) f.last = f.page.back().key;
      f.named = false;
      collectionUnit(top);
      return;
    }
    // Values in a row go together.
    while (f.next < f.attrs->size() && !isCollection(*(*f.attrs)[f.next]) &&
           (*f.attrs)[f.next]->kind != Mox::AttributeKind::child) {
      const Mox::Attribute& v = *(*f.attrs)[f.next++];
      indent(f.indent);
      out += v.name;
      out += ": ";
      value(v, *f.obj);
      out += '\n';
    }
  }

  // Held back until an entry is really written: entries may turn out to be removed or left out,
  // and then the collection must read as an empty mapping and not as a bare name, which YAML takes
  // for a null.
  void collectionName(Frame& f) {
    if (f.named) return;
    f.named = true;
    indent(f.indent);
    out += f.coll->name;
    out += ":\n";
  }

  // One step within a collection: the end of it, the next page, a page of values, or one child
  // entity.
  void collectionUnit(size_t top) {
    Frame& f = stack[top];
    if (f.pageAt == f.page.size()) {
      if (!f.more) {
        if (!f.named) {
          indent(f.indent);
          out += f.coll->name;
          out += ": {}\n";
        }
        f.coll = nullptr;
        f.page.clear();
        ++f.next;
        return;
      }
      f.page = entriesOf(*f.coll, *f.obj, &f.last, kPage);
      f.pageAt = 0;
      f.more = f.page.size() == kPage;
      if (f.more) f.last = f.page.back().key;
      // Reading a page of children is a unit by itself. Returning also sends an empty page back
      // through the end check above instead of on to the indexing below.
      if (f.coll->kind == Mox::AttributeKind::childColl) return;
    }
    if (f.coll->kind == Mox::AttributeKind::valueColl) {
      if (f.pageAt < f.page.size()) collectionName(f);
      for (; f.pageAt < f.page.size(); ++f.pageAt) {
        indent(f.indent + 2);
        appendScalar(out, f.page[f.pageAt].key);
        out += ": ";
        appendScalar(out, f.page[f.pageAt].text);
        out += '\n';
      }
      return;
    }
    // Moved out of the page first, since entity() below may relocate the frame that holds it.
    Mox::KeyedEntry e = std::move(f.page[f.pageAt++]);
    // Removed since the page was read.
    if (!e.entity || e.entity->parent() != f.obj.ptr()) return;
    // A VLAN's protocol status is read with its protocol settings, which
    // the walk wrote before: one whose settings it did not write is left out.
    if (f.coll == contextConfigs) configuredVlans.insert(e.key);
    // The loader builds a VLAN's status on its settings and refuses the file without them. This
    // happens when a VLAN is added after the walk has passed the settings but before it reaches
    // the status.
    if (f.coll == contextStatuses && !configuredVlans.count(e.key)) return;
    collectionName(f);
    const size_t at = f.indent + 2;
    entity(e.entity, e.key, at, {});  // may grow the stack
  }

  Mox::Ptr<Mox::Entity> roots[4];
  const Mox::Attribute* counterTime = nullptr;
  const Mox::Attribute* contextConfigs = nullptr;
  const Mox::Attribute* contextStatuses = nullptr;
  // Counts up through `roots`. The protocol settings come before the protocol status, as
  // configuredVlans needs.
  size_t nextRoot = 0;
  // The text: finished chunks, and the one being written (growing a chunk
  // never copies much).
  std::vector<std::string> chunks;
  std::string out;
  StreamHash hash;
  size_t hashed = 0;
  std::vector<Frame> stack;
  std::unordered_map<const Mox::Type*, std::vector<const Mox::Attribute*>> types;
  std::vector<std::vector<Mox::KeyedEntry>> peeks;
  std::unordered_set<std::string> configuredVlans;
  size_t entities = 0;
  size_t steps = 0;
  bool finished = false;
};

StateTextBuilder::StateTextBuilder(const HostEntities& e, double now, const std::string& bootId)
    : walk_(std::make_unique<Walk>(e, now, bootId)) {}

StateTextBuilder::~StateTextBuilder() = default;

// Writes one piece and returns whether the text is complete. Call it until it gives true; after
// that it does nothing more.
bool StateTextBuilder::step(const StateBudget& budget) {
  Walk& w = *walk_;
  if (w.finished) return true;
  ++w.steps;
  using Clock = std::chrono::steady_clock;
  // The seconds must fit the clock's count: stateText's 1e9 s are 1e18 ns, still within 64 bits,
  // but ten times as much would not be.
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget.seconds));
  const size_t from = w.entities;
  // At least one unit a piece, so every piece gets on.
  for (size_t units = 1;; ++units) {
    w.unit();
    w.chunkEnd();
    // The entity limit is looked at after each unit, the clock only after every sixteenth, so a
    // piece may run past its time by up to 16 units.
    if (w.finished || w.entities - from >= budget.entities) break;
    if (units % kUnitsPerClock == 0 && Clock::now() >= end) break;
  }
  // Lets fingerprint() cover all the text written so far, whenever it is asked between pieces.
  w.hashPending();
  return w.finished;
}

bool StateTextBuilder::done() const { return walk_->finished; }
std::string StateTextBuilder::text() const { return walk_->joined(); }
size_t StateTextBuilder::size() const { return walk_->size(); }
// For a finished walk only: `hashed` still counts the text taken away, so a further step would
// hash from the wrong place. The fingerprint, the size in entities and the number of steps stay
// readable.
std::string StateTextBuilder::takeText() {
  std::string t = walk_->joined();
  walk_->chunks.clear();
  walk_->out.clear();
  return t;
}
// Hands the text over without copying it, where takeText needs room for a second copy while it
// joins. The chunks are to be written one after the other; the last may be empty.
std::vector<std::string> StateTextBuilder::takeChunks() {
  std::vector<std::string> c = std::move(walk_->chunks);
  walk_->chunks.clear();
  c.push_back(std::move(walk_->out));
  walk_->out.clear();
  return c;
}
uint64_t StateTextBuilder::fingerprint() const { return walk_->hash.value(); }
size_t StateTextBuilder::entities() const { return walk_->entities; }
size_t StateTextBuilder::steps() const { return walk_->steps; }

// The whole text in one step, with limits set so high that only the end of the walk stops it.
std::string stateText(const HostEntities& e, double now, const std::string& bootId) {
  StateTextBuilder b(e, now, bootId);
  b.step(StateBudget{1e9, SIZE_MAX});
  return b.takeText();
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// The document as read, without anchors or aliases: the parser's events
// build it, and an anchor or alias ends the read.
struct Tree {
  struct Node {
    enum Kind : uint8_t { null, scalar, map, seq } kind = null;
    size_t line = 0;
    std::string text;
    // Nodes are named by index, because `nodes` moves its elements as it grows. An item of a
    // sequence is stored as both key and value.
    std::vector<std::pair<size_t, size_t>> entries;  // key and value nodes
  };
  std::vector<Node> nodes;
  size_t root = SIZE_MAX;

  const Node& operator[](size_t i) const { return nodes[i]; }
};

// Turns the parser's events into a Tree. open_ and key_ are stacks of equal height, one entry for
// each open map or sequence; key_ holds the key waiting for its value, or SIZE_MAX when a key is
// due next.
class TreeBuilder : public YAML::EventHandler {
 public:
  explicit TreeBuilder(Tree& t) : t_(t) {}

  void OnDocumentStart(const YAML::Mark& m) override {
    if (++documents_ > 1) throw StateFault(where(m) + "more than one document");
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& m, YAML::anchor_t a) override { add(Tree::Node::null, m, a, {}); }
  void OnAlias(const YAML::Mark& m, YAML::anchor_t) override {
    throw StateFault(where(m) + "an alias: a state file holds none");
  }
  void OnScalar(const YAML::Mark& m, const std::string&, YAML::anchor_t a, const std::string& v) override {
    add(Tree::Node::scalar, m, a, v);
  }
  void OnSequenceStart(const YAML::Mark& m, const std::string&, YAML::anchor_t a,
                       YAML::EmitterStyle::value) override {
    open(add(Tree::Node::seq, m, a, {}));
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& m, const std::string&, YAML::anchor_t a, YAML::EmitterStyle::value) override {
    open(add(Tree::Node::map, m, a, {}));
  }
  void OnMapEnd() override { close(); }
  void OnAnchor(const YAML::Mark& m, const std::string&) override {
    throw StateFault(where(m) + "an anchor: a state file holds none");
  }

 private:
  static std::string where(const YAML::Mark& m) { return "line " + std::to_string(m.line + 1) + ": "; }
  size_t add(Tree::Node::Kind k, const YAML::Mark& m, YAML::anchor_t a, const std::string& text) {
    if (a != YAML::NullAnchor) throw StateFault(where(m) + "an anchor: a state file holds none");
    Tree::Node n;
    n.kind = k;
    // The parser counts lines from 0, people from 1.
    n.line = size_t(m.line + 1);
    n.text = text;
    t_.nodes.push_back(std::move(n));
    const size_t i = t_.nodes.size() - 1;
    if (open_.empty()) {
      t_.root = i;
    } else if (t_.nodes[open_.back()].kind == Tree::Node::seq) {
      t_.nodes[open_.back()].entries.emplace_back(i, i);
    } else if (key_.back() == SIZE_MAX) {
      // In a mapping nodes alternate: for "a: 1" the first scalar is kept as the waiting key, and
      // the second completes the pair and clears it.
      key_.back() = i;
    } else {
      t_.nodes[open_.back()].entries.emplace_back(key_.back(), i);
      key_.back() = SIZE_MAX;
    }
    return i;
  }
  void open(size_t i) {
    // Called after add(), so the container is already entered in its parent before its own
    // contents arrive.
    open_.push_back(i);
    key_.push_back(SIZE_MAX);
  }
  void close() {
    open_.pop_back();
    key_.pop_back();
  }

  Tree& t_;
  std::vector<size_t> open_;
  std::vector<size_t> key_;
  int documents_ = 0;
};

// Applies a Tree to live entities, top down. `where` grows along the way into a path such as
// "protocolStatus.contextStatus.10" for the error text.
struct Loader {
  const Tree& t;
  Mox::Ptr<Snoop::IgmpProtocolConfig> protocolConfig;
  size_t entities = 0;

  const Tree::Node& requireMap(size_t n, const std::string& where) const {
    if (t[n].kind != Tree::Node::map) throw StateFault(where + ": expected a mapping");
    return t[n];
  }
  const std::string& scalarOf(size_t n, const std::string& where) const {
    if (t[n].kind != Tree::Node::scalar) throw StateFault(where + ": expected a value");
    return t[n].text;
  }
  // The value under `key` of a mapping; SIZE_MAX when none.
  size_t find(const Tree::Node& m, const char* key) const {
    for (const auto& [k, v] : m.entries) {
      if (t[k].kind == Tree::Node::scalar && t[k].text == key) return v;
    }
    return SIZE_MAX;
  }

  // The contexts of the protocol status carry the protocol settings they
  // were built on, which come from the protocol configuration loaded before.
  void contexts(size_t m, Snoop::IgmpProtocolStatus& ps, const std::string& where) {
    for (const auto& [kn, vn] : requireMap(m, where).entries) {
      const std::string& k = scalarOf(kn, where);
      const std::string at = where + "." + k;
      const Bridging::VlanId v = Mox::fromText<Bridging::VlanId>(k, "VLAN");
      Mox::Ptr<Snoop::IgmpContextConfig> cfg = protocolConfig ? protocolConfig->contextConfig(v) : nullptr;
      // Refused rather than skipped: a status without its settings would mean the file is not what
      // the writer produces.
      if (!cfg) throw StateFault(at + ": no protocol configuration for this VLAN");
      Mox::Ptr<Snoop::IgmpContextStatus> s = ps.contextStatusIs(cfg);
      load(vn, *s, at);
    }
  }

  // Fills `obj` from the mapping at `n` and calls itself for children. Values are set as they are
  // read, so a fault further on leaves the earlier ones set.
  void load(size_t n, Mox::PtrInterface& obj, const std::string& where) {
    ++entities;
    const Tree::Node& node = requireMap(n, where);
    const Mox::Type* type = obj.fwkType();
    if (!type) throw StateFault(where + ": not a stored type");
    for (const auto& [kn, vn] : node.entries) {
      const std::string& name = scalarOf(kn, where);
      // Already used by the parent, which needed it to create this entity.
      if (name == kChildKey) continue;
      const std::string at = where + "." + name;
      const Mox::Attribute* a = type->attribute(name);
      if (!a) throw StateFault(at + ": not an attribute of " + type->name());
      switch (a->kind) {
        case Mox::AttributeKind::scalar:
        case Mox::AttributeKind::counter: {
          if (!a->set) throw StateFault(at + ": not stored");
          // A null is refused here, which is why the writer puts an empty string in quotes.
          const std::string& text = scalarOf(vn, at);
          a->set(obj, isBytes(*a) ? unhex(text, at) : text);
          break;
        }
        case Mox::AttributeKind::valueColl:
          if (!a->setAt) throw StateFault(at + ": not stored");
          for (const auto& [ek, ev] : requireMap(vn, at).entries) a->setAt(obj, scalarOf(ek, at), scalarOf(ev, at));
          break;
        case Mox::AttributeKind::childColl:
          // Comes before the newAt check, because these entries are made from their settings and
          // not from a key alone.
          if (auto* ps = dynamic_cast<Snoop::IgmpProtocolStatus*>(&obj); ps && name == "contextStatus") {
            contexts(vn, *ps, at);
            break;
          }
          if (!a->newAt) throw StateFault(at + ": not stored");
          for (const auto& [ek, ev] : requireMap(vn, at).entries) {
            const std::string& k = scalarOf(ek, at);
            Mox::Ptr<Mox::Entity> c = a->newAt(obj, k);
            if (!c) throw StateFault(at + "." + k + ": could not be created");
            load(ev, *c, at + "." + k);
          }
          break;
        case Mox::AttributeKind::child: {
          if (!a->newAt) throw StateFault(at + ": not stored");
          // The key is looked up first, wherever it stands in the mapping, because the child must
          // exist before its attributes can be set.
          const size_t key = find(requireMap(vn, at), kChildKey);
          if (key == SIZE_MAX) throw StateFault(at + ": the child's key is missing");
          Mox::Ptr<Mox::Entity> c = a->newAt(obj, scalarOf(key, at));
          if (!c) throw StateFault(at + ": could not be created");
          load(vn, *c, at);
          break;
        }
        default:
          throw StateFault(at + ": not stored");
      }
    }
  }
};

// The enumerations' text readers take any number; what the core is handed
// must be one of the values it knows.
void checkEnums(const Snoop::IgmpProtocolStatus& ps) {
  auto require = [](bool ok, const std::string& what) {
    if (!ok) throw StateFault("protocolStatus: " + what + " out of range");
  };
  auto router = [&](const Snoop::MulticastRouter& r, const std::string& at) {
    require(unsigned(r.routerType()) <= Snoop::routerTypeQuerier, at + " routerType");
  };
  for (auto c = ps.contextStatusIterator(); c; ++c) {
    const std::string v = "VLAN " + Mox::toText(c.key());
    // As unsigned, a negative number becomes a very large one, so this one comparison refuses both
    // ends.
    require(unsigned(c->querierVersion()) <= Gmp::Igmp::igmpVersion3, v + " querierVersion");
    require(unsigned(c->glueState()) <= Snoop::igmpSnoopingStateTopologyChange, v + " glueState");
    if (auto q = c->querier()) router(*q, v + " querier");
    for (auto r = c->routerIterator(); r; ++r) router(*r.value(), v + " router");
    for (auto g = c->groupIterator(); g; ++g) {
      for (auto i = g->intfIterator(); i; ++i) {
        require(unsigned(i->lowestVersion()) <= Gmp::Igmp::igmpVersion3, v + " lowestVersion");
        for (auto m = i->membershipIterator(); m; ++m) {
          // A membership also has a lower bound: 0 is refused here, while it passes for the
          // querier and lowest versions.
          require(m->igmpVersion() >= Gmp::Igmp::igmpVersion1 && m->igmpVersion() <= Gmp::Igmp::igmpVersion3,
                  v + " igmpVersion");
          require(unsigned(m->filterMode()) <= Gmp::Igmp::include, v + " filterMode");
          require(unsigned(m->state()) <= Snoop::reportedWhilePending, v + " membership state");
        }
      }
    }
  }
}

}  // namespace

std::string currentBootId() {
  std::string id, error;
  // Empty when it cannot be read, and loadStateText refuses every file for an empty id.
  if (!readWholeFile("/proc/sys/kernel/random/boot_id", 256, &id, &error)) return {};
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// Checks the form of the whole file before it touches an entity, then loads the sections. A false
// return during loading can leave the entities partly filled, so the caller must not go on with
// them as if nothing had happened.
bool loadStateText(const std::string& text, const HostEntities& e, const std::string& bootId,
                   std::string* error) {
  // YAML::Exception is itself a std::exception, so its handler has to stay first for the line
  // number to reach the message.
  try {
    if (text.find('\0') != std::string::npos) throw StateFault("a NUL byte: not a text file");
    Tree tree;
    {
      std::istringstream in(text);
      YAML::Parser parser(in);
      TreeBuilder builder(tree);
      parser.HandleNextDocument(builder);
      // The first call reads the document; a second one has to find the end of the text.
      if (parser.HandleNextDocument(builder)) throw StateFault("more than one document");
    }
    if (tree.root == SIZE_MAX || tree[tree.root].kind != Tree::Node::map) {
      throw StateFault("not a state file (no mapping)");
    }
    Loader l{tree, e.protocolConfig};
    const Tree::Node& root = tree[tree.root];
    const size_t f = l.find(root, "format");
    if (f == SIZE_MAX || tree[f].kind != Tree::Node::scalar || tree[f].text != kFormat) {
      throw StateFault("not a state file (format)");
    }
    const size_t v = l.find(root, "version");
    const std::string vt = v != SIZE_MAX && tree[v].kind == Tree::Node::scalar ? tree[v].text : "?";
    int version = 0;
    for (int known = kStateVersionOldest; known <= kStateVersion; ++known) {
      // Compared as text, so only the exact spelling counts: "2" can match, "02" cannot.
      if (vt == std::to_string(known)) version = known;
    }
    if (!version) {
      throw StateFault("version " + vt + " is not a version this program reads (" +
                       std::to_string(kStateVersionOldest) + " to " + std::to_string(kStateVersion) + ")");
    }
    const size_t b = l.find(root, "boot");
    // Times in the file are only meaningful within one run of the system, so another boot id, or
    // an unknown one, ends the load.
    if (b == SIZE_MAX || tree[b].kind != Tree::Node::scalar || bootId.empty() || tree[b].text != bootId) {
      throw StateFault("written before the system last started; its times do not hold");
    }
    for (const auto& [kn, vn] : root.entries) {
      const std::string& k = l.scalarOf(kn, "(top)");
      if (k != "format" && k != "version" && k != "boot" && k != "savedAt" && k != "status" &&
          k != "protocolConfig" && k != "protocolStatus" && k != "counters" &&
          !(version >= 2 && k == kEntitiesKey)) {
        throw StateFault(k + ": unknown section");
      }
    }
    for (const char* k : {"status", "protocolConfig", "protocolStatus", "counters"}) {
      if (l.find(root, k) == SIZE_MAX) throw StateFault(std::string(k) + ": missing (the file is cut short?)");
    }
    // Version 2 ends with the number of entities it holds.
    size_t count = SIZE_MAX;
    if (version >= 2) {
      const size_t n = l.find(root, kEntitiesKey);
      // A text cut between two lines can still be valid YAML. Asking for the count as the very
      // last entry catches that.
      if (n == SIZE_MAX || root.entries.back().second != n) {
        throw StateFault(std::string(kEntitiesKey) + ": not the last line (the file is cut short?)");
      }
      count = Mox::fromText<size_t>(l.scalarOf(n, kEntitiesKey), kEntitiesKey);
    }
    // The protocol settings must be loaded before the protocol status, which looks them up for
    // each VLAN.
    l.load(l.find(root, "status"), *e.status, "status");
    l.load(l.find(root, "protocolConfig"), *e.protocolConfig, "protocolConfig");
    l.load(l.find(root, "protocolStatus"), *e.protocolStatus, "protocolStatus");
    l.load(l.find(root, "counters"), *e.mountedCounterDir, "counters");
    // Equal only if every entity written was found again, so a loss in the middle shows too. The
    // four sections count as entities themselves.
    if (count != SIZE_MAX && l.entities != count) {
      throw StateFault(std::string(kEntitiesKey) + ": " + std::to_string(count) + " written, " +
                       std::to_string(l.entities) + " found");
    }
    // Runs after the load, when all values are in place, and still inside the try, so a value out
    // of range fails the load.
    checkEnums(*e.protocolStatus);
  } catch (const YAML::Exception& x) {
    *error = "line " + std::to_string(x.mark.line + 1) + ": " + x.msg;
    return false;
  } catch (const std::exception& x) {
    *error = x.what();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Files

namespace {

// Read by the writer thread too.
std::atomic<FileSyncFn> fileSync{nullptr};

std::string errnoText(int e) { return std::strerror(e); }

}  // namespace

// Puts another function in place of fsync for all later writes; null brings fsync back.
void fileSyncIs(FileSyncFn fn) { fileSync.store(fn); }

bool writeFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  return writeFileAtomically(path, std::vector<std::string_view>{text}, error);
}

// Writes a temporary file and renames it over `path`, so a reader finds either the old contents or
// the new, never a part. On a false return the old file is still in place.
bool writeFileAtomically(const std::string& path, const std::vector<std::string_view>& parts,
                         std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // In the same directory, because a rename cannot cross file systems. The pid keeps two processes
  // from sharing a temporary file.
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  // A leftover of the same name is emptied and reused, but a symbolic link there makes the open
  // fail. Only the owner can read the result.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = tmp + ": " + errnoText(errno);
    return false;
  }
  std::string fault;
  for (const std::string_view text : parts) {
    // write may take only part of the text, so it goes on from where it stopped; an interrupted
    // call is repeated.
    for (size_t done = 0; done < text.size() && fault.empty();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as a fault, since repeating it could loop forever.
      if (n <= 0) {
        fault = n < 0 ? errnoText(errno) : "nothing written";
      } else {
        done += size_t(n);
      }
    }
  }
  const FileSyncFn sync = fileSync.load();
  // The data must be on disk before the rename: otherwise a power loss could leave the final name
  // on a file without its contents.
  if (fault.empty() && (sync ? sync(fd) : ::fsync(fd)) != 0) fault = "fsync: " + errnoText(errno);
  // Closed on every path; a close that fails fails the write.
  if (::close(fd) != 0 && fault.empty()) fault = "close: " + errnoText(errno);
  if (!fault.empty()) {
    *error = tmp + ": " + fault;
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + errnoText(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  // Makes the rename itself last through a power loss. Its result is not looked at, because the
  // new file is in place by now.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// Moves a file that would not load out of the way, so the next save does not overwrite it. An
// earlier ".refused" file is replaced, so just the latest is kept.
bool keepRefusedStateFile(const std::string& path, std::string* kept, std::string* error) {
  const std::string to = path + ".refused";
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    *error = path + ": " + errnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  if (::rename(path.c_str(), to.c_str()) != 0) {
    *error = to + ": " + errnoText(errno);
    return false;
  }
  *kept = to;
  return true;
}

// ---------------------------------------------------------------------------
// The writer thread

StateFileWriter::~StateFileWriter() {
  {
    // Drops a text still waiting, but a write under way is finished, because join waits for it.
    // Whoever needs the last text on disk calls idleWait first.
    std::lock_guard<std::mutex> l(m_);
    stopping_ = true;
    waiting_ = false;
    text_.clear();
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StateFileWriter::writeIs(const std::string& path, std::string text, uint64_t fingerprint) {
  std::vector<std::string> chunks;
  chunks.push_back(std::move(text));
  writeIs(path, std::move(chunks), fingerprint);
}

// Returns without waiting for the disk. There is one place for a waiting text, so a newer one
// replaces it, and the replaced one is never written and gives no result.
void StateFileWriter::writeIs(const std::string& path, std::vector<std::string> text, uint64_t fingerprint) {
  {
    std::lock_guard<std::mutex> l(m_);
    path_ = path;
    text_ = std::move(text);
    fingerprint_ = fingerprint;
    waiting_ = true;
    // Started at the first write, so a program that saves nothing has no thread. A new thread
    // takes over the signal mask of its maker, so the signals are blocked around its creation and
    // then restored.
    if (!thread_.joinable()) {
      // The thread takes no signal: they are the loop's (signalfd).
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &old);
      thread_ = std::thread([this] { run(); });
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
  }
  work_.notify_one();
}

// Holds m_ except while it writes. busy_ and waiting_ together tell whether work is left: a job
// passes from one to the other under the lock, so idle() never sees a gap between them.
void StateFileWriter::run() {
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    work_.wait(l, [this] { return stopping_ || waiting_; });
    if (stopping_) break;
    std::string path = std::move(path_);
    std::vector<std::string> text = std::move(text_);
    text_.clear();
    const uint64_t fingerprint = fingerprint_;
    waiting_ = false;
    busy_ = true;
    // Unlocked for the slow part, so writeIs does not block its caller while the disk works.
    l.unlock();
    Result r;
    r.fingerprint = fingerprint;
    // The views point into `text`, which therefore has to live until the write returns.
    r.ok = writeFileAtomically(path, std::vector<std::string_view>(text.begin(), text.end()), &r.error);
    // Frees the text here, before the lock is taken again, and not at the end of the round under
    // the lock.
    std::vector<std::string>().swap(text);
    l.lock();
    busy_ = false;
    // Replaces a result nobody took, so resultTake gives the latest one only; finished_ still
    // counts each write, failed ones included.
    result_ = std::move(r);
    haveResult_ = true;
    ++finished_;
    // With another text waiting, the thread goes straight on, and those in idleWait sleep until
    // that one is done too.
    if (!waiting_) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

// Gives each result once; false when none has come in since the last call.
bool StateFileWriter::resultTake(Result* out) {
  std::lock_guard<std::mutex> l(m_);
  if (!haveResult_) return false;
  *out = std::move(result_);
  haveResult_ = false;
  return true;
}

void StateFileWriter::idleWait() {
  std::unique_lock<std::mutex> l(m_);
  // Returns at once if nothing was ever handed over, since then there is no thread to wait for.
  idle_.wait(l, [this] { return (!busy_ && !waiting_) || !thread_.joinable(); });
}

bool StateFileWriter::idle() const {
  std::lock_guard<std::mutex> l(m_);
  return !busy_ && !waiting_;
}

uint64_t StateFileWriter::finished() const {
  std::lock_guard<std::mutex> l(m_);
  return finished_;
}

// ---------------------------------------------------------------------------
// The lock

StateFileLock::~StateFileLock() { release(); }

// Closing the descriptor gives up the lock. The lock file stays on disk; its presence alone means
// nothing.
void StateFileLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

StateFileLock::Outcome StateFileLock::take(const std::string& statePath, std::string* error) {
  // Even within one process, a second descriptor on the same file would conflict with a lock still
  // held, so the old one goes first.
  release();
  const std::string path = lockPath(statePath);
  // Opened without O_TRUNC: until the lock is won, the contents are the holder's pid, which the
  // message below reads.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = path + ": " + errnoText(errno);
    return Outcome::failed;
  }
  int r;
  // Does not wait for the holder; only an interrupted call is repeated.
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    // Saved at once, because the calls that follow may change errno.
    const int e = errno;
    if (e == EWOULDBLOCK) {
      char buf[32] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      std::string pid = n > 0 ? std::string(buf, size_t(n)) : std::string();
      while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
      ::close(fd);
      *error = "state file " + statePath + " is in use by another groupwarden" +
               (pid.empty() ? std::string() : " (process " + pid + ")") + ", which holds " + path;
      return Outcome::held;
    }
    ::close(fd);
    *error = path + ": " + errnoText(e);
    return Outcome::failed;
  }
  // Written only once the lock is held. The file is emptied first: "99" over "12345" would
  // otherwise leave digits of the longer pid behind.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
    // The lock holds all the same; only the name of its holder is missing.
  }
  fd_ = fd;
  return Outcome::taken;
}

}  // namespace GroupWardenHost
