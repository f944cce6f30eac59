// The whole agent, started the way the host starts it: the 22 fresh entities,
// a root from rootFactory and agentIs, sockets on the in-memory device
// backend and a manual clock. Shared by the agent's tests, the MLAG pair
// (two scenes on one shared loop, each with its own devices) and the fuzz
// target of its debug command.
//
//   AgentScene s;
//   s.port("Ethernet1"); s.vlan(10, {"Ethernet1"});
//   s.start();                              // root, agent, walk finished
//   s.inject("Ethernet1", bytes);
//   std::string reply = s.command("showGroups -v10");
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "Agent/AgentCommandRequest.h"
#include "IgmpSnooping/agent/GroupWarden.h"
#include "ManualLoop.h"
#include "Zenap/EthDevPam.h"

namespace GroupWarden::Testing {

struct AgentScene {
  static constexpr Mox::Seconds kStart = 1000.0;

  // The scene's own loop; none when it runs on a loop it shares.
  std::unique_ptr<Mox::Testing::ManualLoop> ownLoop;
  Mox::Testing::ManualLoop& manual;
  MountedEntities in = fresh();
  Mox::Ptr<Root> root = rootFactory("root");
  Mox::Ptr<Zenap::MemEthDevBackend> devices = Mox::make<Zenap::MemEthDevBackend>();
  Mox::Ptr<Zenap::EthDevBackend> previousDevices;
  int requests = 0;

  AgentScene() : ownLoop(std::make_unique<Mox::Testing::ManualLoop>(kStart)), manual(*ownLoop) {
    installDevices();
  }
  // A scene on a loop that outlives it and that other scenes share.
  explicit AgentScene(Mox::Testing::ManualLoop& shared) : manual(shared) { installDevices(); }
  void installDevices() {
    previousDevices = Zenap::ethDevBackend();
    Zenap::ethDevBackendIs(devices);
  }
  ~AgentScene() {
    root->agentDel();
    Zenap::ethDevBackendIs(previousDevices);
  }

  // Fresh entities (GroupWardenMounted.h), with the configuration's querier
  // child, as the host makes them.
  static MountedEntities fresh() {
    MountedEntities m;
    newMountedEntities(m);
    m.config->globalQuerierConfigIs("globalQuerierConfig");
    return m;
  }

  // An interface with a status entry (so a socket) and a switch-interface
  // configuration with native VLAN `native`.
  void port(const char* name, Mox::U16 native = 0) {
    in.allIntfStatusDir->intfStatusIs(Zenap::IntfId(name));
    auto c = in.bridgingConfig->switchIntfConfigIs(Zenap::IntfId(name));
    c->nativeVlanIs(native);
  }
  void vlan(Mox::U16 v, std::initializer_list<const char*> ports) {
    auto c = in.bridgingConfig->vlanConfigIs(Bridging::VlanId(v));
    for (const char* p : ports) c->intfIs(Zenap::IntfId(p), Bridging::VlanIntfConfig{false});
  }

  Mox::Ptr<AgentCreator> agent() const { return root->agent(); }
  Mox::Ptr<IgmpShim::GlueSm> glue() const { return agent() ? agent()->glueSm() : nullptr; }

  // Sets the root's agent from `in` and runs the loop until the glue's
  // initialisation walk is done. The agent opens its sockets on this
  // scene's devices, also when another scene installed its own meanwhile.
  void start() {
    Zenap::ethDevBackendIs(devices);
    root->agentIs(in);
    finishWalk();
  }
  void finishWalk() {
    for (int i = 0; i < 1000 && glue() && !glue()->vlanSmInitialized(); ++i) manual.advanceBy(0.1);
  }

  // A frame received on a port's device, handled to its end.
  void inject(const char* port, const std::string& bytes) {
    if (auto d = devices->memDevice(Zenap::IntfId(port))) d->inject(bytes);
    manual.drain();
  }

  // One debug command through the command-request directory, as the host
  // delivers it; the reply read from the other end of a socket pair.
  std::string command(const std::string& text) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return "<no socketpair>";
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    auto r = Mox::make<Agent::AgentCommandRequest>("request" + std::to_string(++requests));
    r->commandTypeIs("igmpsnoopingdebug");
    r->commandIs(text);
    r->fdIs(Mox::U32(fds[0]));
    in.cliRequestDir->entryIs(r);
    manual.drain();
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[1], buf, sizeof buf)) > 0;) reply.append(buf, size_t(n));
    ::close(fds[1]);
    return reply;
  }
};

}  // namespace GroupWarden::Testing
