// The debug command socket: a Unix stream socket on which each connection
// carries one command line, delivered to the agent as an
// Agent::AgentCommandRequest of type "igmpsnoopingdebug".
//
//   auto cs = Mox::make<GroupWardenHost::CommandSocket>(cliRequestDir, GroupWardenHost::CommandSocket::defaultPath());
//   if (!cs->open()) fail(cs->error());
//   ...                                   // the event loop runs
//   cs->close();                          // or let it go: the socket file is removed
//
// Safety:
// - The socket's directory must be a real directory (never a symbolic link)
//   owned by this user or root and writable by nobody else; a missing last
//   directory is created with mode 0700. The socket is 0600.
// - A file left at the socket's path is removed only when it is a socket
//   of ours that nobody listens on; anything else is refused.
// - Everything happens on the event loop without blocking: a request line
//   (at most kMaxLine bytes of printable text) must come within
//   kRequestTimeout; the callback writes its reply into a memory file
//   (ReplyBuffer.h), and the reply goes to the client as it reads, sent
//   when the loop finds the connection writable; a client that reads
//   nothing for kReplyTimeout is dropped. A request that waits for a
//   callback is heard being taken from the request directory. Nothing is
//   polled on a timer. Bad lines get a reply beginning "error: ".
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

#include "Mox/Clock.h"
#include "Mox/Dir.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "host/DebugSocketPath.h"
#include "host/ReplyBuffer.h"

namespace GroupWardenHost {

class CommandSocket : public Mox::PtrInterface {
 public:
  static constexpr size_t kMaxLine = kDebugLineMax;
  static constexpr size_t kMaxClients = 64;
  static constexpr size_t kMaxReply = kDebugReplyMax;
  static constexpr Mox::Seconds kRequestTimeout = 5.0;
  static constexpr Mox::Seconds kReplyTimeout = 10.0;
  static constexpr const char* kCommandType = "igmpsnoopingdebug";

  CommandSocket(Mox::Ptr<Mox::Dir> cliRequestDir, std::string path);

  static std::string defaultPath() { return debugSocketDefaultPath(); }

  // A command the host answers itself: a line whose first word is `word`
  // gets the text `fn` returns, without going to the agent (a text
  // beginning "error: " is an error reply).
  using HostCommand = std::function<std::string(const std::string& line)>;
  void hostCommandIs(const std::string& word, HostCommand fn) { hostCommands_[word] = std::move(fn); }

  // Makes the socket and watches it on the current event loop; false, with
  // error(), when the path is refused or the kernel refuses.
  bool open();
  // Drops every client, stops listening and removes the socket file.
  void close();
  bool isOpen() const { return listenFd_ >= 0; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

  // Counts: connections taken, requests delivered, lines refused, clients
  // dropped (timed out, vanished, or beyond kMaxClients).
  Mox::U64 accepted() const { return accepted_; }
  Mox::U64 delivered() const { return delivered_; }
  Mox::U64 refused() const { return refused_; }
  Mox::U64 dropped() const { return dropped_; }
  size_t clientCount() const { return clients_.size(); }

  // The event loop's entry points.
  void handleAccept();
  void handleReadable(Mox::U64 id);
  void handleWritable(Mox::U64 id);
  void handleTimer();
  // A request left the request directory (a callback took it).
  void handleRequestEntry(const Mox::Name& name);

 protected:
  ~CommandSocket() override;

 private:
  class MoxTimer;
  class MoxRequestDir;
  enum class Phase { reading, waiting, replying };
  struct Client {
    int fd = -1;
    Phase phase = Phase::reading;
    std::string line;
    Mox::Seconds deadline = 0.0;
    // Replying: the memory file the callback wrote, how much of it there
    // is, how much went, and a text sent after it.
    ReplyBuffer reply;
    size_t replySize = 0;
    size_t replySent = 0;
    std::string tail;
    size_t tailSent = 0;
    // The client's queue was full: the connection is watched for room.
    bool blocked = false;
    // Waiting for a callback: the request and the descriptor it holds.
    Mox::Name request;
    int handedFd = -1;
  };
  // After a request left the directory, on a later turn (its callback has
  // run by then).
  void requestTaken(Mox::U64 id);

  bool fail(std::string text);
  bool checkDirectory();
  bool clearStaleSocket();
  std::string procPath() const;
  void lineDone(Mox::U64 id, Client& c);
  void deliver(Mox::U64 id, Client& c);
  void replyReady(Client& c);
  void replyError(Client& c, const std::string& text);
  // Sends what the client takes now; false when the client is finished
  // (all sent or gone) and was removed.
  bool pump(Mox::U64 id, Client& c);
  void drop(Mox::U64 id, bool counted);
  void rearm();

  Mox::Ptr<Mox::Dir> dir_;
  std::map<std::string, HostCommand> hostCommands_;
  std::string path_;
  std::string dirPath_;
  std::string name_;
  std::string error_;
  int dirFd_ = -1;
  int listenFd_ = -1;
  dev_t sockDev_ = 0;
  ino_t sockIno_ = 0;
  Mox::Ptr<MoxTimer> timer_;
  Mox::Ptr<MoxRequestDir> dirReactor_;
  std::map<Mox::U64, Client> clients_;
  Mox::U64 nextId_ = 1;
  Mox::U64 accepted_ = 0;
  Mox::U64 delivered_ = 0;
  Mox::U64 refused_ = 0;
  Mox::U64 dropped_ = 0;
};

}  // namespace GroupWardenHost
