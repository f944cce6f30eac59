#include "HostDebugSocket.h"

#include "CommandSocket.h"

namespace GroupWardenHost {

namespace {

class CommandSocketHolder : public DebugSocket {
 public:
  explicit CommandSocketHolder(Mox::Ptr<CommandSocket> s) : socket_(std::move(s)) {}
  ~CommandSocketHolder() override { socket_->close(); }

 private:
  Mox::Ptr<CommandSocket> socket_;
};

}  // namespace

std::string defaultDebugSocketPath() { return CommandSocket::defaultPath(); }

std::unique_ptr<DebugSocket> startDebugSocket(const Mox::Ptr<Mox::Dir>& cliRequestDir,
                                              const std::string& path, std::string* error,
                                              const HostCommands& hostCommands) {
  auto s = Mox::make<CommandSocket>(cliRequestDir, path);
  for (const auto& [word, fn] : hostCommands) s->hostCommandIs(word, fn);
  if (!s->open()) {
    *error = s->error();
    return nullptr;
  }
  return std::make_unique<CommandSocketHolder>(s);
}

}  // namespace GroupWardenHost
