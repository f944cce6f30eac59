#include "EventMon/EventMonConfigSm.h"

#include "Mox/Trace.h"
#include "ReactorColl.h"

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

class EventMonConfigSm::MoxConfig : public Mox::Reactor<EventMonConfigSm, Config::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onTable(Mox::Name n) override { forward(&EventMonConfigSm::handleTable, n); }
  void onTable() override { forward(&EventMonConfigSm::handleTables); }
};

class EventMonConfigSm::MoxTable : public Mox::Reactor<EventMonConfigSm, TableConfig::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onEnabled() override {
    if (auto n = notifier()) forward(&EventMonConfigSm::tableNotify, n->name());
  }
};

struct EventMonConfigSm::Watches {
  Ptr<MoxConfig> config;
  Mox::ReactorColl<Mox::Name, MoxTable> table;
};

EventMonConfigSm::EventMonConfigSm(const Mox::String8& tableName,
                                   const Ptr<Config const>& eventMonConfig,
                                   const Ptr<TableStatus>& eventMonStatus)
    : tableName_(tableName),
      eventMonStatus_(eventMonStatus),
      watches_(std::make_unique<Watches>()) {
  watches_->config = Mox::newReactor<MoxConfig>(this, eventMonConfig);
  handleTables();
}

EventMonConfigSm::~EventMonConfigSm() {
  moxDoZombieReactors(true);
  watches_->table.dropAll();
  Mox::reactorDrop(watches_->config);
}

Ptr<Config const> EventMonConfigSm::eventMonConfig() const {
  return watches_->config ? watches_->config->notifier() : nullptr;
}

Ptr<TableConfig const> EventMonConfigSm::table(const Mox::Name& name) const {
  MoxTable* r = watches_->table.get(name);
  return r ? r->notifier() : nullptr;
}

size_t EventMonConfigSm::tableSize() const { return watches_->table.size(); }

EventMonConfigSm::TableIterator EventMonConfigSm::tableIterator() const {
  return watches_->table.cursor(this);
}

Ptr<TableConfig const> EventMonConfigSm::tableConfig() const {
  Ptr<Config const> c = eventMonConfig();
  return c ? c->table(tableName_) : nullptr;
}

void EventMonConfigSm::handleInitialized() {
  if (initialized_) return;
  initializedIs(true);
  evaluate();
}

void EventMonConfigSm::hasNotificationActiveIs(bool on) {
  if (on == notificationActive_) return;
  notificationActive_ = on;
  if (watches_->config) watches_->config->hasNotificationActiveIs(on);
  watches_->table.hasNotificationActiveIs(on);
}

void EventMonConfigSm::moxDoZombieReactors(bool on) {
  if (on == zombie_) return;
  if (watches_->config) watches_->config->moxDoZombieReactors(on);
  watches_->table.moxDoZombieReactors(on);
  zombie_ = on;
}

void EventMonConfigSm::tableDel(const Mox::Name& name) { watches_->table.drop(name); }

void EventMonConfigSm::tableDel(const TableIterator& it) { tableDel(it.key()); }

void EventMonConfigSm::tableIs(const Ptr<TableConfig const>& t) {
  if (t) watches_->table.watch(this, t->name(), t, notificationActive_);
}

void EventMonConfigSm::tableNotify(const Mox::Name& name) {
  if (name == tableName_) evaluate();
}

Ptr<Config const> EventMonConfigSm::eventMonConfigDel() {
  Ptr<Config const> old = eventMonConfig();
  watches_->table.dropAll();
  Mox::reactorDrop(watches_->config);
  return old;
}

void EventMonConfigSm::eventMonConfigIs(const Ptr<Config const>& config) {
  if (config == eventMonConfig()) return;
  eventMonConfigDel();
  watches_->config = Mox::newReactor<MoxConfig>(this, config);
  if (watches_->config) {
    watches_->config->hasNotificationActiveIs(notificationActive_);
    if (zombie_) watches_->config->moxDoZombieReactors(true);
  }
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
    watches_->table.dropAll();
  } else {
    watches_->table.watchAll(
        this, c->tableIterator(), [&](const Mox::Name& n) { return c->tableContains(n); },
        notificationActive_);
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
