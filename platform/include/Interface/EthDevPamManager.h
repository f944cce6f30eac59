// The device packet-access manager: one packet socket (Zenap::EthDevPam)
// per interface that is desired and has a device, held in the collection's
// intfPam under the interface. Its sockets are opened on the device backend
// that was the process's when the manager was made, so two managers made
// under different backends keep apart devices of the same interface names.
// A socket is removed when its interface is no longer desired or loses its
// device, and replaced when the interface moves to another device. The
// collection holds only this manager's sockets: entries it did not open
// are replaced or removed, and the manager takes its sockets out when it
// goes.
//
// The settings are kept here. The filter program, the receive buffer size
// and the receive queue limit reach every socket's device, open or opened
// later; the others have no effect on the in-memory backend.
#pragma once

#include <map>
#include <vector>

#include "Interface/DeviceIntfStatus.h"
#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/EthDevPamCollection.h"
#include "Interface/PamDesiredIntfDir.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"
#include "Zenap/EthDevPam.h"
#include "Zenap/IntfId.h"

namespace Interface {

class EthDevPamManager : public Mox::StateMachine {
 public:
  // The largest filter program a socket takes.
  static constexpr Mox::U32 kMaxFilterInsns = 4096;

  // Watches both directories when given and opens the sockets at once.
  EthDevPamManager(const Mox::Ptr<PamDesiredIntfDir const>& desiredIntfDir,
                   const Mox::Ptr<EthDevPamCollection>& pamCollection,
                   const Mox::Ptr<DeviceIntfStatusDir const>& deviceIntfStatusDir);

  Mox::Ptr<PamDesiredIntfDir const> desiredIntfDir() const { return desired_.entity(); }
  const Mox::Ptr<EthDevPamCollection>& pamCollection() const { return pamCollection_; }
  Mox::Ptr<DeviceIntfStatusDir const> deviceIntfStatusDir() const { return devices_.entity(); }
  // The backend its sockets are opened on.
  const Mox::Ptr<Zenap::EthDevBackend>& backend() const { return backend_; }

  // Settings, in this order of the virtual operations.
  virtual void tuningFlagIs(bool on) { tuningFlag_ = on; }
  virtual void tuningLevelIs(Mox::U32 level) { tuningLevel_ = level; }
  // Frames each socket's receive queue holds; 0 keeps the socket's default.
  virtual void rxQueueLimitIs(Mox::U32 frames);
  // The classic filter program of `count` instructions at `insns`. A
  // program longer than kMaxFilterInsns, or a count without instructions,
  // is refused (traced) and the previous program stays.
  virtual void socketFilterIs(Mox::U32 count, const Zenap::SockFilterInsn* insns);
  virtual void tuningCountIs(Mox::U32 count) { tuningCount_ = count; }
  virtual void perIntfRlimitIs(bool on) { perIntfRlimit_ = on; }
  // Receive buffer size of each socket in bytes; 0 leaves the device's own.
  virtual void sockRcvBufIs(Mox::U32 bytes);
  virtual void perIntfSocketIs(bool on) { perIntfSocket_ = on; }

  bool tuningFlag() const { return tuningFlag_; }
  Mox::U32 tuningLevel() const { return tuningLevel_; }
  Mox::U32 rxQueueLimit() const { return rxQueueLimit_; }
  const std::vector<Zenap::SockFilterInsn>& socketFilter() const { return socketFilter_; }
  Mox::U32 tuningCount() const { return tuningCount_; }
  bool perIntfRlimit() const { return perIntfRlimit_; }
  Mox::U32 sockRcvBuf() const { return sockRcvBuf_; }
  bool perIntfSocket() const { return perIntfSocket_; }

  // Brings one interface's socket, or every socket, in line.
  void handleIntf(const Zenap::IntfId& intf);
  void handleIntfs();

 protected:
  ~EthDevPamManager() override;

 private:
  class MoxDesired : public Mox::Reactor<EthDevPamManager, PamDesiredIntfDir::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onIntfDesired(Zenap::IntfId i) override { forward(&EthDevPamManager::handleIntf, i); }
    void onIntfDesired() override { forward(&EthDevPamManager::handleIntfs); }
  };
  class MoxDevices : public Mox::Reactor<EthDevPamManager, DeviceIntfStatusDir::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onIntfStatus(Zenap::IntfId i) override { forward(&EthDevPamManager::handleIntf, i); }
    void onIntfStatus() override { forward(&EthDevPamManager::handleIntfs); }
  };
  // A socket this manager opened, and the device entry it was opened for.
  struct Opened {
    Mox::Ptr<Zenap::EthDevPam> pam;
    Mox::Ptr<DeviceIntfStatus const> device;
  };

  void apply(Zenap::EthDevPam& pam) const;
  void close(const Zenap::IntfId& which);

  Mox::Ptr<Zenap::EthDevBackend> backend_ = Zenap::ethDevBackend();
  Mox::ReactorSlot<MoxDesired> desired_{this};
  Mox::Ptr<EthDevPamCollection> pamCollection_;
  Mox::ReactorSlot<MoxDevices> devices_{this};
  std::map<Zenap::IntfId, Opened> opened_;
  bool tuningFlag_ = false;
  Mox::U32 tuningLevel_ = 0;
  Mox::U32 rxQueueLimit_ = 0;
  std::vector<Zenap::SockFilterInsn> socketFilter_;
  Mox::U32 tuningCount_ = 0;
  bool perIntfRlimit_ = false;
  Mox::U32 sockRcvBuf_ = 0;
  bool perIntfSocket_ = false;
};

}  // namespace Interface
