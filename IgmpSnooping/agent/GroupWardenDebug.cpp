// The debug command callback: dispatch of a request, the packet-socket
// counters, the reply socket, and the type records of the debug types.
#include "IgmpSnooping/agent/GroupWardenDebug.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <exception>

#include "IgmpSnooping/agent/GroupWardenReply.h"
#include "Mox/Exception.h"
#include "Mox/Type.h"
#include "Zenap/EthDevPam.h"

namespace GroupWarden {

namespace {

// Answers one debug request and describes the debug types to the type system. handleCommand takes
// over the request's socket, picks a report from the command text and turns an exception into a
// trace line, so its caller gets a closed socket and no throw. Reports build each line in a
// ReplyRow, which hands its text to replyWrite, where partial writes and pipes are dealt with. The
// type records at the end give names, accessors and factories to DebugCliCallback and
// OrderedGroupCollection, and are registered during static initialisation.
constexpr const char* kShowGroups = "showGroups ";
// Must equal the length of kShowGroups: ten letters and the trailing blank. A bare "showGroups" is
// therefore too short to match and is echoed back.
constexpr size_t kShowGroupsLength = 11;

// write() with SIGPIPE held back for the call: a pipe whose reader is gone
// fails with EPIPE and the signal it raised is taken back, unless one was
// already pending before.
ssize_t writeWithoutSigpipe(int fd, const char* p, size_t n) {
  sigset_t pipeSet;
  sigset_t oldSet;
  sigset_t pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigemptyset(&pending);
  // Taken before the write, to tell a SIGPIPE that was already waiting from one this write raises;
  // the earlier one stays pending for whoever expects it.
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  ssize_t r = ::write(fd, p, n);
  // Saved at once, because sigtimedwait below sets errno too, and replyWrite chooses between
  // retrying and giving up by the value write() left.
  const int error = errno;
  if (r < 0 && error == EPIPE && !wasPending) {
    // A zero timeout polls: it takes the blocked signal out of the pending set without waiting,
    // and the loop repeats only when another signal interrupted the call.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  // Comes after the pending signal is taken: unblocking earlier would deliver it, and the default
  // action of SIGPIPE ends the process.
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
  errno = error;
  return r;
}

// Guards a trace line in a path that must not raise.
template <class F>
void quietly(F f) noexcept {
  // Building a trace line can itself throw, for example while text is allocated, and the callers
  // sit inside catch handlers whose own try block no longer covers them.
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

// The handle is built on the first call, so code that traces during static initialisation finds it
// ready.
const Mox::TraceHandle& debugTrace() {
  static const Mox::TraceHandle handle("IgmpSnooping");
  return handle;
}

// ---------------------------------------------------------------------------
// The reply

void replyWrite(Mox::U32 socket, std::string_view bytes) {
  // Ruled out first, as the cast to int would turn such a value into a negative descriptor.
  if (socket > Mox::U32(INT_MAX)) return;
  const int fd = int(socket);
  // Starts as an assumption that the first ENOTSOCK settles for the rest of the call, so later
  // rounds go straight to write().
  bool isSocket = true;
  while (!bytes.empty()) {
    ssize_t r = isSocket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    if (r < 0 && isSocket && errno == ENOTSOCK) isSocket = false;
    if (!isSocket) r = writeWithoutSigpipe(fd, bytes.data(), bytes.size());
    if (r < 0) {
      // Nothing was taken, so the same bytes are offered again. Any other error drops the rest of
      // the reply.
      if (errno == EINTR) continue;
      return;
    }
    // Without this, a descriptor that takes nothing and reports no error would keep the loop
    // running forever.
    if (r == 0) return;
    // A short write is normal: if 60 of 100 bytes were taken, the next round offers the last 40.
    bytes.remove_prefix(size_t(r));
  }
}

ReplySocket::~ReplySocket() {
  // Not retried on EINTR: the descriptor is released either way.
  if (socket_ <= Mox::U32(INT_MAX)) ::close(int(socket_));
}

// The width counts bytes and leaves out the separating blank: "ab" at width 5 after another column
// adds one blank, "ab" and three more blanks.
ReplyRow& ReplyRow::col(std::string_view value, size_t width) {
  separate();
  text_.append(value);
  if (value.size() < width) text_.append(width - value.size(), ' ');
  return *this;
}

ReplyRow& ReplyRow::rcol(std::string_view value, size_t width) {
  separate();
  // The size test also guards the unsigned subtraction, which would wrap for a longer value and
  // ask for a huge run of blanks.
  if (value.size() < width) text_.append(width - value.size(), ' ');
  text_.append(value);
  return *this;
}

// The newline joins the row's own text, which is not cleared, so a second call would send the line
// again with one newline more.
void ReplyRow::writeLine(Mox::U32 socket) {
  text_.push_back('\n');
  replyWrite(socket, text_);
}

// ---------------------------------------------------------------------------
// Helpers

void split(const std::string& text, const std::string& separator,
           std::vector<std::string>& pieces) {
  size_t start = 0;
  // An empty separator is found at every position and would never move start forward, so the
  // search is skipped for it.
  if (!separator.empty()) {
    for (size_t p = text.find(separator, start); p != std::string::npos;
         p = text.find(separator, start)) {
      pieces.push_back(text.substr(start, p - start));
      MOX_TRACE(debugTrace(), 6, " start " << start << " end " << p);
      start = p + separator.size();
    }
  }
  // Nothing is left after a trailing separator or in an empty text, so neither adds a piece here.
  if (start == text.size()) return;
  MOX_TRACE(debugTrace(), 6, " end start " << start << " end " << "-1");
  pieces.push_back(text.substr(start));
}

Zenap::EthAddr IpToEthGroupMap(Zenap::IpAddr group) {
  return Zenap::EthAddr(0x01, 0x00, 0x5e, Mox::U8(group.byte(1) & 0x7f), group.byte(2),
                        group.byte(3));
}

// ---------------------------------------------------------------------------
// The callback

DebugCliCallback::DebugCliCallback(const Mox::Name& name, const Mox::String8& commandType,
                                   Mox::Ptr<GlueReadView const> glueSm)
    : AgentCommandCallback(name, commandType), glueSm_(std::move(glueSm)) {}

DebugCliCallback::~DebugCliCallback() = default;

void DebugCliCallback::handleCommand(Mox::U32 socket, const Mox::String8& command) {
  // Declared outside the try block, so the descriptor is closed after the handlers have run, or
  // after the last write when nothing was thrown.
  ReplySocket closer(socket);
  try {
    MOX_TRACE(debugTrace(), 8, "Socket: " << socket << ", Command: " << command);
    if (command == "ethDevPamsCounters") {
      printEthDevPamsCounters(socket);
    } else if (command.size() >= kShowGroupsLength &&
               command.compare(0, kShowGroupsLength, kShowGroups) == 0) {
      printShowGroups(socket, command);
    } else {
      replyWrite(socket, command);
    }
  } catch (const Mox::RangeException& e) {
    // A refused option value: the reply stays as far as it got (empty).
    quietly([&] { MOX_TRACE(debugTrace(), 3, "Command refused: " << e.what()); });
  } catch (const std::exception& e) {
    quietly([&] { MOX_TRACE(debugTrace(), 3, "Command failed: " << e.what()); });
  } catch (...) {
    quietly([&] { MOX_TRACE(debugTrace(), 3, "Command failed"); });
  }
}

void DebugCliCallback::printEthDevPamsCounters(Mox::U32 socket) {
  // The heading goes out before the glue is looked at, so a reply without counters still carries
  // its column names.
  ReplyRow().rcol("IntfName", 10).rcol("rxErrors", 10).rcol("txErrors", 10).rcol("txDrops", 10)
      .writeLine(socket);
  if (!glueSm_) return;
  Mox::Ptr<Interface::EthDevPamCollection const> pams = glueSm_->ethDevPamCollection();
  if (!pams) return;
  for (auto it = pams->intfPamIterator(); !it.done(); ++it) {
    const Mox::Ptr<Zenap::EthDevPam>& pam = it.value();
    if (!pam) continue;
    ReplyRow()
        .rcol(pam->intfName(), 10)
        .rcol(pam->rxErrors(), 10)
        .rcol(pam->txErrors(), 10)
        .rcol(pam->txDrops(), 10)
        .writeLine(socket);
  }
}

std::string DebugCliCallback::attributeString(Mox::AttributeId id) const {
  switch (id) {
    case kGlueSm: return "glueSm";
    case kDoTimeDiff: return "doTimeDiff";
    case kPrintDetail: return "printDetail";
    case kPrintDynamicRouters: return "printDynamicRouters";
    case kPrintGroupIntfDetail: return "printGroupIntfDetail";
    case kPrintGroupRegular: return "printGroupRegular";
    case kPrintShowGroups: return "printShowGroups";
    default: return AgentCommandCallback::attributeString(id);
  }
}

// ---------------------------------------------------------------------------
// Type records

namespace {

// The parameters stand in the order of the names given to factory() in the type record below;
// change both together.
Mox::Ptr<DebugCliCallback> debugCliCallbackFactory(const Mox::Name& name,
                                                   const Mox::String8& commandType,
                                                   const Mox::Ptr<GlueReadView const>& glueSm) {
  return Mox::make<DebugCliCallback>(name, commandType, glueSm);
}

}  // namespace

const Mox::Type* DebugCliCallback::fwkType() const { return &moxType(); }

const Mox::Type& DebugCliCallback::moxType() {
  static constexpr const char* kName = "GroupWarden::DebugCliCallback";
  // Built once, on first use; C++ makes concurrent first callers wait for it. The base class's
  // record is fetched inside, so it exists before this one refers to it.
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::entity, &AgentCommandCallback::moxType());
    using C = DebugCliCallback;
    Mox::TypeBuilder<C>(t, kName)
        .value("glueSm", Mox::AttributeKind::ctorArg, "IgmpShim::GlueSm const", &C::glueSm)
        .operation("doTimeDiff", &C::doTimeDiff, {"later", "earlier", "showDays"})
        .operation("printDetail", &C::printDetail,
                   {"socket", "contextStatus", "groupRecord", "intfName", "membership"})
        .operation("printDynamicRouters", &C::printDynamicRouters,
                   {"socket", "contextStatus", "groupRecord", "intfFilter", "printedIntfs",
                    "vlanStatus", "group"})
        .operation("printGroupIntfDetail", &C::printGroupIntfDetail,
                   {"socket", "contextStatus", "groupRecord", "intfRecord", "filter", "peerIntf",
                    "group"})
        .operation("printGroupRegular", &C::printGroupRegular,
                   {"socket", "contextStatus", "members", "groupRecord", "groupType", "group"})
        .operation("printShowGroups", &C::printShowGroups, {"socket", "command"})
        .operation("handleCommand", &C::handleCommand, {"socket", "command"})
        .factory(&debugCliCallbackFactory, {"name", "commandType", "glueSm"});
    return t;
  }();
  return type;
}

const Mox::Type* OrderedGroupCollection::fwkType() const { return &moxType(); }

const Mox::Type& OrderedGroupCollection::moxType() {
  static constexpr const char* kName = "GroupWarden::OrderedGroupCollection";
  static const Mox::Type type = [] {
    using C = OrderedGroupCollection;
    Mox::Type t(kName, Mox::TypeKind::other);
    // The attribute is filled in completely before attributeIs moves it into the type; a callback
    // set on it after that would not reach the type.
    Mox::Attribute a(t.nextAttributeId(), "group", Mox::AttributeKind::valueColl,
                     "coll Zenap::IpAddr -> bool ordered");
    a.keys = [](const Mox::PtrInterface& o) {
      std::vector<std::string> out;
      for (auto it = Mox::type_detail::as<C>(o, kName).groupIterator(); it; ++it) {
        out.push_back(Mox::toText(it.key()));
      }
      return out;
    };
    Mox::entryGetter<C, Zenap::IpAddr>(a, kName,
                                       [](const C& c, const Zenap::IpAddr& k) { return c.group(k); });
    Mox::entrySetter<C, Zenap::IpAddr, bool>(
        a, kName, [](C& c, const Zenap::IpAddr& k, bool v) { c.groupIs(k, v); });
    Mox::entryDeleter<C, Zenap::IpAddr>(a, kName, [](C& c, const Zenap::IpAddr& k) {
      // Presence is asked before the removal because groupDel returns the entry's value: an entry
      // stored as false would otherwise be reported as not having existed.
      const bool had = c.groupContains(k);
      c.groupDel(k);
      return had;
    });
    t.attributeIs(std::move(a));
    t.factoryIs([](const Mox::Name&) -> Mox::Ptr<Mox::PtrInterface> {
      return Mox::make<OrderedGroupCollection>();
    });
    return t;
  }();
  return type;
}

namespace {
// moxType() builds its record on demand, so these registrations do not depend on the order in
// which static objects are initialised.
const Mox::TypeRegistration debugCliCallbackRegistration(DebugCliCallback::moxType());
const Mox::TypeRegistration orderedGroupCollectionRegistration(OrderedGroupCollection::moxType());
}  // namespace

}  // namespace GroupWarden
