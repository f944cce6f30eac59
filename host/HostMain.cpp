// The host program proper: options, logging, the event loop with its
// signals, the agent and the debug command socket. The `groupwarden`
// launcher loads the plug-in and then this library, and calls
// groupWardenHostMain with the plug-in's type registry.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "HostAgent.h"
#include "HostDebugSocket.h"
#include "HostMain.h"
#include "HostScenario.h"
#include "Mox/EventLoop.h"
#include "Mox/Trace.h"

namespace GroupWardenHost {

namespace {

const char* kUsage =
    "usage: groupwarden [options]\n"
    "  -c, --config FILE       the configuration file (YAML; see docs/host.md)\n"
    "      --state-file FILE   the state file (overrides the configuration's stateFile)\n"
    "      --plugin FILE       the agent plug-in (default: libgroupwarden.so next to the program)\n"
    "  -t, --trace SPEC        trace facilities and levels, e.g. \"IgmpSnooping*/0-9\" (repeatable)\n"
    "  -f, --foreground        copy log messages to standard error (the default on a terminal)\n"
    "      --no-syslog         do not write to the system log\n"
    "      --no-fast-trace     do not open the fast-trace file\n"
    "      --debug-socket PATH serve debug commands on this Unix socket (default:\n"
    "                          $XDG_RUNTIME_DIR/groupwarden/debug.sock or /run/groupwarden/debug.sock)\n"
    "      --no-debug-socket   no debug command socket\n"
    "      --check             check the configuration file and exit\n"
    "      --scenario          run the built-in in-memory switch scenario and exit\n"
    "  -h, --help              this text\n";

// Reads the options; false with `error` (empty for --help).
bool parseOptions(int argc, char** argv, HostOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-c" || a == "--config") {
      if (!value(&o->configPath)) return false;
    } else if (a == "--state-file") {
      if (!value(&o->statePath)) return false;
    } else if (a == "--plugin") {
      if (!value(&v)) return false;  // the launcher's
    } else if (a == "-t" || a == "--trace") {
      if (!value(&v)) return false;
      o->traces.push_back(v);
    } else if (a == "-f" || a == "--foreground") {
      o->foreground = true;
    } else if (a == "--no-syslog") {
      o->syslog = false;
    } else if (a == "--no-fast-trace") {
      o->fastTrace = false;
    } else if (a == "--debug-socket") {
      if (!value(&o->debugSocket)) return false;
    } else if (a == "--no-debug-socket") {
      o->debugSocketOn = false;
    } else if (a == "--check") {
      o->checkOnly = true;
    } else if (a == "--scenario") {
      o->scenario = true;
    } else if (a == "-h" || a == "--help") {
      error->clear();
      return false;
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  if (!o->scenario && o->configPath.empty()) {
    *error = "a configuration file is needed (-c FILE), or --scenario";
    return false;
  }
  return true;
}

int signalFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

int runAgent(const HostOptions& o, const Mox::TypeRegistry* types, HostLog& log) {
  HostConfig config;
  std::string error;
  if (!loadHostConfigFile(o.configPath, &config, &error)) {
    log.error(error);
    return 1;
  }
  if (!o.statePath.empty()) config.stateFile = o.statePath;
  if (o.checkOnly) {
    std::cout << o.configPath << ": configuration is valid\n";
    return 0;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const int sfd = signalFd();
  if (sfd < 0) {
    log.error(std::string("signals: ") + std::strerror(errno));
    return 1;
  }
  Mox::EventLoop* loop = Mox::activityManager();
  HostAgent agent(types, log);
  if (!agent.start(config, &error)) {
    log.error(error);
    ::close(sfd);
    return 1;
  }
  std::unique_ptr<DebugSocket> debug;
  if (o.debugSocketOn) {
    const std::string path = o.debugSocket.empty() ? defaultDebugSocketPath() : o.debugSocket;
    debug = startDebugSocket(agent.entities().cliRequestDir, path, &error, agent.hostCommands());
    if (debug) {
      log.info("debug commands on " + path);
    } else if (!o.debugSocket.empty()) {
      // Asked for by name: the program does not run without it.
      log.error("debug socket " + path + ": " + error);
      agent.stop();
      ::close(sfd);
      return 1;
    } else {
      log.warning("no debug socket at " + path + ": " + error);
    }
  }
  int exitCode = 0;
  loop->watchFd(sfd, [&] {
    signalfd_siginfo si;
    while (::read(sfd, &si, sizeof si) == ssize_t(sizeof si)) {
      if (si.ssi_signo == SIGHUP) {
        HostConfig next;
        std::string why;
        if (!loadHostConfigFile(o.configPath, &next, &why)) {
          log.error("configuration not reloaded, the running one stays: " + why);
          continue;
        }
        if (!o.statePath.empty()) next.stateFile = o.statePath;
        if (!agent.reload(next, &why)) log.error(why);
      } else {
        log.info(std::string("signal ") + ::strsignal(int(si.ssi_signo)) + ": shutting down");
        loop->stop();
      }
    }
  });
  loop->run();
  loop->unwatchFd(sfd);
  ::close(sfd);
  debug.reset();
  agent.stop();
  return exitCode;
}

}  // namespace

int hostMain(int argc, char** argv, const Mox::TypeRegistry* types) {
  HostOptions o;
  std::string error;
  if (!parseOptions(argc, argv, &o, &error)) {
    if (!error.empty()) std::fprintf(stderr, "groupwarden: %s\n", error.c_str());
    std::fputs(kUsage, error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }
  for (const std::string& t : o.traces) {
    if (!Mox::traceSettingsIs(t)) {
      std::fprintf(stderr, "groupwarden: bad trace setting: %s\n", t.c_str());
      return 2;
    }
  }
  if (types != &Mox::TypeRegistry::instance()) {
    std::fprintf(stderr, "groupwarden: the host library is not bound to the plug-in it was given\n");
    return 1;
  }
  HostLog log(o.syslog && !o.scenario && !o.checkOnly, o.foreground || o.scenario || ::isatty(2));
  Mox::LogSink* previous = Mox::logSinkIs(&log);
  std::string fastTrace;
  if (o.fastTrace && !o.checkOnly) {
    fastTrace = openFastTraceFile();
    if (fastTrace.empty()) log.warning("fast-trace file not opened");
    else if (!o.scenario) log.info("fast trace: " + fastTrace);
  }
  const int rc = o.scenario ? runScenario(o, types, log) : runAgent(o, types, log);
  if (o.scenario && !fastTrace.empty()) {
    std::cout << "\nfast-trace records: " << fastTrace << " (print them with rldump)\n";
  }
  Rapilog::theTraceFileIs(nullptr);
  Mox::logSinkIs(previous);
  return rc;
}

}  // namespace GroupWardenHost

extern "C" int groupWardenHostMain(int argc, char** argv, const Mox::TypeRegistry* types) {
  try {
    return GroupWardenHost::hostMain(argc, argv, types);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "groupwarden: %s\n", x.what());
    return 1;
  }
}
