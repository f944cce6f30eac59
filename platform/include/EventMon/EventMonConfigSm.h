// The base of an event-monitor table's configuration state machine. It
// watches the event monitor's configuration and the configuration of every
// table in it, and calls doOnTableEnabled() whenever the state of its own
// table (present, enabled) may have changed: at handleInitialized(), when
// the table's entry comes or goes, when its `enabled` changes and when the
// configuration is replaced. A derived class reads the table's state there.
//
// The table's fast-trace file is opened the first time the table is found
// enabled, before doOnTableEnabled() runs, and handed over with
// rlHandleIs(); the base keeps it open for its own life. When it cannot be
// opened the handle stays null.
#pragma once

#include <string>

#include "EventMon/Config.h"
#include "EventMon/TableConfig.h"
#include "EventMon/TableStatus.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"
#include "Rapilog/Rapilog.h"

namespace EventMon {

class EventMonConfigSm : public Mox::StateMachine {
  class MoxTable;

 public:
  using TableIterator = Mox::ChildCursor<Mox::Name, MoxTable>;

  // Watches the configuration and its tables; runs nothing. A derived class
  // calls handleInitialized() as the last step of its constructor.
  EventMonConfigSm(const Mox::String8& tableName, const Mox::Ptr<Config const>& eventMonConfig,
                   const Mox::Ptr<TableStatus>& eventMonStatus);

  const Mox::String8& tableName() const { return tableName_; }
  Mox::Ptr<Config const> eventMonConfig() const { return config_.entity(); }
  const Mox::Ptr<TableStatus>& eventMonStatus() const { return eventMonStatus_; }
  // The table's fast-trace file as a plain handle; null until opened.
  Mox::PtrInterface* rlHandle() const { return rlHandle_; }
  bool initialized() const { return initialized_; }
  // The configuration of this state machine's table; null when absent.
  Mox::Ptr<TableConfig const> tableConfig() const;
  // The watched table configurations, by table name.
  Mox::Ptr<TableConfig const> table(const Mox::Name& name) const { return table_.entity(name); }
  size_t tableSize() const { return table_.size(); }
  TableIterator tableIterator() const { return table_.iterator(); }

  // Sets initialized and evaluates the table for the first time. Later
  // calls do nothing.
  void handleInitialized();

  // Virtual operations, in slot order.
  // The table's state may have changed; this base does nothing.
  virtual void doOnTableEnabled() {}
  virtual void rlHandleIs(Mox::PtrInterface* handle) { rlHandle_ = handle; }
  // Stops watching a table configuration.
  virtual void tableDel(const Mox::Name& name);
  virtual void tableDel(const TableIterator& it);
  // The table configuration of that name changed as a whole: evaluated
  // again when it is this state machine's table.
  virtual void tableNotify(const Mox::Name& name);
  // Watches a table configuration (a null one does nothing).
  virtual void tableIs(const Mox::Ptr<TableConfig const>& table);
  virtual void initializedIs(bool on) { initialized_ = on; }
  // Stops watching the configuration and every table; returns the old one.
  virtual Mox::Ptr<Config const> eventMonConfigDel();
  // Watches another configuration (null: none) and evaluates the table.
  virtual void eventMonConfigIs(const Mox::Ptr<Config const>& config);

 protected:
  ~EventMonConfigSm() override;

 private:
  class MoxConfig : public Mox::Reactor<EventMonConfigSm, Config::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onTable(Mox::Name n) override { forward(&EventMonConfigSm::handleTable, n); }
    void onTable() override { forward(&EventMonConfigSm::handleTables); }
  };
  class MoxTable : public Mox::Reactor<EventMonConfigSm, TableConfig::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onEnabled() override {
      if (auto n = notifier()) forward(&EventMonConfigSm::handleTableNotify, n->name());
    }
  };

  void handleTable(const Mox::Name& name);
  void handleTables();
  void handleTableNotify(const Mox::Name& name) { tableNotify(name); }
  void evaluate();
  void openTraceFile();

  Mox::String8 tableName_;
  Mox::ReactorSlot<MoxConfig> config_{this};
  Mox::Ptr<TableStatus> eventMonStatus_;
  Mox::ReactorColl<Mox::Name, MoxTable> table_{this};
  Mox::PtrInterface* rlHandle_ = nullptr;
  Rapilog::Handle traceFile_;
  bool initialized_ = false;
};

}  // namespace EventMon
