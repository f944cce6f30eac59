#include "EventMon/EventMonConfigSm.h"

#include "LibWatch.h"
#include "Mox/Trace.h"

namespace EventMon {

using Mox::Ptr;

namespace {

const Mox::TraceHandle trace("EventMon");

// Level 0 only: the records of a table go to its level-0 ring.
constexpr Rapilog::SizeSpec kTableFileSize = {1024, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The table's file name, built from letters, digits, '-' and '_' only.
std::string tableFileName(const std::string& table) {
  std::string name = "EventMon-";
  for (char c : table) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name + "-%d.rl";
}

}  // namespace

EventMonConfigSm::EventMonConfigSm(const Mox::String8& tableName,
                                   const Ptr<Config const>& eventMonConfig,
                                   const Ptr<TableStatus>& eventMonStatus)
    : tableName_(tableName), eventMonStatus_(eventMonStatus) {
  config_.is(eventMonConfig);
  handleTables();
}

EventMonConfigSm::~EventMonConfigSm() { moxTeardown(); }

Ptr<TableConfig const> EventMonConfigSm::tableConfig() const {
  Ptr<Config const> c = eventMonConfig();
  return c ? c->table(tableName_) : nullptr;
}

void EventMonConfigSm::handleInitialized() {
  if (initialized_) return;
  initializedIs(true);
  evaluate();
}

void EventMonConfigSm::tableDel(const Mox::Name& name) { table_.del(name); }

void EventMonConfigSm::tableDel(const TableIterator& it) { tableDel(it.key()); }

void EventMonConfigSm::tableIs(const Ptr<TableConfig const>& t) {
  if (t) table_.is(t->name(), t);
}

void EventMonConfigSm::tableNotify(const Mox::Name& name) {
  if (name == tableName_) evaluate();
}

Ptr<Config const> EventMonConfigSm::eventMonConfigDel() {
  table_.delAll();
  return config_.del();
}

void EventMonConfigSm::eventMonConfigIs(const Ptr<Config const>& config) {
  if (config == eventMonConfig()) return;
  eventMonConfigDel();
  config_.is(config);
  handleTables();
}

void EventMonConfigSm::handleTable(const Mox::Name& name) {
  Ptr<Config const> c = eventMonConfig();
  Ptr<TableConfig> t = c ? c->table(name) : nullptr;
  if (t) {
    tableIs(t);
  } else {
    tableDel(name);
  }
  tableNotify(name);
}

void EventMonConfigSm::handleTables() {
  Ptr<Config const> c = eventMonConfig();
  if (!c) {
    table_.delAll();
  } else {
    PlatformLibs::watchEach(table_, c->tableIterator(),
                            [&](const Mox::Name& n) { return c->tableContains(n); });
  }
  evaluate();
}

void EventMonConfigSm::evaluate() {
  if (!initialized_) return;
  Ptr<TableConfig const> t = tableConfig();
  if (t && t->enabled() && !traceFile_) openTraceFile();
  doOnTableEnabled();
}

void EventMonConfigSm::openTraceFile() {
  traceFile_ = Rapilog::initialize_handle(tableFileName(tableName_), kTableFileSize, nullptr, 0);
  if (!traceFile_) {
    MOX_TRACE(trace, 3, "cannot open the fast-trace file of table " << tableName_);
    return;
  }
  rlHandleIs(traceFile_.ptr());
}

}  // namespace EventMon
