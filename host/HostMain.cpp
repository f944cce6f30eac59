// The host program proper: options, logging, the event loop with its
// signals, the agent and the debug command socket. The `groupwarden`
// launcher loads the plug-in and then this library, and calls
// groupWardenHostMain with the plug-in's type registry.
#include <getopt.h>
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
#include "HostOptionTable.h"
#include "HostRunFiles.h"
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
    "  -t, --trace SETTING     trace lines to standard error: FACILITY/LEVELS entries separated\n"
    "                          by ';' or blanks, e.g. \"IgmpSnooping*/0-9;GmpQuerier/8\" (FACILITY\n"
    "                          may hold the wildcards * and ?; LEVELS are 0-9 as N, LOW-HIGH or\n"
    "                          lists of them joined by ','; empty: off); repeatable\n"
    "  -f, --foreground        copy log messages to standard error (the default on a terminal)\n"
    "      --no-syslog         do not write to the system log\n"
    "      --no-fast-trace     no fast-trace files at all (their records stay in memory)\n"
    "      --debug-socket PATH serve debug commands on this Unix socket (default:\n"
    "                          $XDG_RUNTIME_DIR/groupwarden/debug.sock or /run/groupwarden/debug.sock)\n"
    "      --no-debug-socket   no debug command socket\n"
    "      --check             check the configuration file and exit\n"
    "      --scenario          run the built-in in-memory switch scenario and exit\n"
    "  -h, --help              this text\n"
    "Values go in the next word or after '=' (--config=FILE).\n"
    "Exit status: 0 stopped in order (SIGTERM, SIGINT), the scenario ran, or --check found the\n"
    "file good; 1 the configuration is bad or the agent could not start; 2 a bad option.\n";

}  // namespace

// Works on getopt's global state, so two calls must not overlap. On failure `o` keeps what was
// read up to the bad word.
bool parseHostOptions(int argc, char** argv, HostOptions* o, std::string* error) {
  error->clear();
  // The launcher read the options before: start afresh.
  optind = 0;
  opterr = 0;
  for (;;) {
    // optind still names the word about to be read; after the call it may have moved past a
    // separate value. For "-c FILE" the message should name "-c", not FILE. At 0 getopt has not
    // begun, and the first word is argv[1].
    const int prev = optind ? optind : 1;
    const int id = getopt_long(argc, argv, kHostShortOptions, kHostLongOptions, nullptr);
    if (id == -1) break;
    // The word getopt just read, for the messages.
    std::string word = prev < argc ? argv[prev] : "";
    // Cuts a long option's value off, so "--config=" is reported as "--config".
    if (word.rfind("--", 0) == 0) word = word.substr(0, word.find('='));
    // getopt accepts an empty value, as in "--config=" or -c "". Refusing it here keeps an empty
    // path from passing for an option that was not given.
    if (optarg && !*optarg) {
      *error = word + " needs a value, not an empty one";
      return false;
    }
    switch (id) {
      case 'c': o->configPath = optarg; break;
      case kOptStateFile: o->statePath = optarg; break;
      case kOptPlugin: break;  // the launcher's
      case 't': {
        std::string why;
        // Settings are only checked and collected here; hostMain applies them once the whole
        // command line has proved good.
        if (!Mox::traceSettingsCheck(optarg, &why)) {
          *error = "bad trace setting " + why + " (see --help)";
          return false;
        }
        o->traces.push_back(optarg);
        break;
      }
      case 'f': o->foreground = true; break;
      case kOptNoSyslog: o->syslog = false; break;
      case kOptNoFastTrace: o->fastTrace = false; break;
      case kOptDebugSocket: o->debugSocket = optarg; break;
      case kOptNoDebugSocket: o->debugSocketOn = false; break;
      case kOptCheck: o->checkOnly = true; break;
      case kOptScenario: o->scenario = true; break;
      // Returns at once, so help works without a configuration file and whatever words follow.
      case 'h': o->help = true; return true;
      case ':': *error = word + " needs a value"; return false;
      default: *error = "unknown option " + word; return false;
    }
  }
  // The scan stops at the first word that is no option. For "groupwarden x -f" optind stays at 1,
  // "x" is reported and -f is never read.
  if (optind < argc) {
    *error = std::string("unexpected argument '") + argv[optind] + "' (the options take no other words)";
    return false;
  }
  if (!o->scenario && o->configPath.empty()) {
    *error = "a configuration file is needed (-c FILE), or --scenario";
    return false;
  }
  return true;
}

namespace {

// Blocks the three signals, so that they no longer act on the process by default but wait to be
// read from the returned descriptor. Threads started later inherit the mask, which is why this
// comes before the agent starts. Returns -1 with errno set on failure.
int signalFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// Loads the configuration, starts the agent, serves until a signal stops the loop and then takes
// things down in reverse order. Returns 0 after an orderly stop or a good --check, 1 when
// something needed could not start.
int runAgent(const HostOptions& o, const Mox::TypeRegistry* types, HostLog& log) {
  HostConfig config;
  std::string error;
  if (!loadHostConfigFile(o.configPath, &config, &error)) {
    log.error(error);
    return 1;
  }
  // The command line wins over the file; the reload below repeats this, or a SIGHUP would switch
  // back to the file's stateFile.
  if (!o.statePath.empty()) config.stateFile = o.statePath;
  // Leaves before run files, signals or the agent are touched, so a check has no effect on a
  // running instance.
  if (o.checkOnly) {
    std::cout << o.configPath << ": configuration is valid\n";
    return 0;
  }
  const RunFiles files = openRunFiles(config, false, o.fastTrace);
  // Trouble with the run files costs only the fast trace; the agent still starts.
  if (!files.error.empty()) log.warning(files.error + "; no fast-trace files");
  if (!files.traceFile.empty()) log.info("fast trace: " + files.traceFile);
  if (o.fastTrace && files.dir.empty() && files.error.empty()) {
    log.info("no run directory (runDirectory, or a stateFile beside which it goes): no fast-trace files");
  }
  for (const std::string& f : files.removed) log.info("removed the older fast-trace file " + f);
  ::signal(SIGPIPE, SIG_IGN);
  // From here on a SIGTERM during start-up stays pending and is handled once the loop runs.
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
  // Needs the started agent, whose request directory and commands the socket serves. Failure at
  // the default path is only a warning, while a path given by the user is a requirement.
  if (o.debugSocketOn) {
    const std::string path = o.debugSocket.empty() ? defaultDebugSocketPath() : o.debugSocket;
    debug = startDebugSocket(agent.entities().cliRequestDir, path, &error, agent.hostCommands());
    if (debug) {
      log.info("debug commands on " + path);
    } else if (!o.debugSocket.empty()) {
      // Asked for by name: the program does not run without it. The
      // socket's error names it ("debug socket PATH: ...").
      log.error(error);
      agent.stop();
      ::close(sfd);
      return 1;
    } else {
      log.warning(error + " (running without a debug socket)");
    }
  }
  int exitCode = 0;
  // The callback refers to locals of this function, so it must be unwatched before they go away.
  loop->watchFd(sfd, [&] {
    signalfd_siginfo si;
    // Reads until nothing is pending; the descriptor is non-blocking, so the last read fails
    // instead of hanging the loop. Several SIGHUPs that arrive before a read merge into one, which
    // costs nothing as a reload reads the current file.
    while (::read(sfd, &si, sizeof si) == ssize_t(sizeof si)) {
      if (si.ssi_signo == SIGHUP) {
        // Loaded into a separate object, so a file that does not parse leaves the running
        // configuration untouched.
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
  // The socket goes first, since it serves entities and commands that belong to the agent.
  debug.reset();
  agent.stop();
  return exitCode;
}

}  // namespace

// Option errors go straight to standard error, as no log exists yet.
int hostMain(int argc, char** argv, const Mox::TypeRegistry* types) {
  HostOptions o;
  std::string error;
  if (!parseHostOptions(argc, argv, &o, &error)) {
    std::fprintf(stderr, "groupwarden: %s\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  for (const std::string& t : o.traces) Mox::traceSettingsIs(t);
  // Compares addresses: the registry this library is linked to must be the very object the plug-in
  // handed over. With two registries, types registered in one would be missing from the other.
  if (types != &Mox::TypeRegistry::instance()) {
    std::fprintf(stderr, "groupwarden: the host library is not bound to the plug-in it was given\n");
    return kExitFailed;
  }
  // A scenario or a check stays out of the system log. Errors still reach standard error without
  // -f or a terminal, because HostLog::line sends them there in any case.
  HostLog log(o.syslog && !o.scenario && !o.checkOnly, o.foreground || o.scenario || ::isatty(2));
  Mox::LogSink* previous = Mox::logSinkIs(&log);
  const int rc = o.scenario ? runScenario(o, types, log) : runAgent(o, types, log);
  Rapilog::theTraceFileIs(nullptr);
  // `log` is a local, so the earlier sink must be back in place before it is destroyed.
  Mox::logSinkIs(previous);
  return rc;
}

}  // namespace GroupWardenHost

// Turns standard exceptions into a message and status 1, so that they do not cross the C interface
// into the launcher.
extern "C" int groupWardenHostMain(int argc, char** argv, const Mox::TypeRegistry* types) {
  try {
    return GroupWardenHost::hostMain(argc, argv, types);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "groupwarden: %s\n", x.what());
    return 1;
  }
}
