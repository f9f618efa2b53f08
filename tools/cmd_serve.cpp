// quib serve [-d DIR] [--port N] [--bind ADDR] [--open]
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "catalog/collection.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "serve/server.h"
#include "tools/commands.h"
#include "tools/tool.h"

extern char** environ;

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib serve [-d DIR] [--port N] [--bind ADDR] [--open]\n"
    "Shows the collection in a web browser: an HTTP server on this machine's\n"
    "loopback address (127.0.0.1) that lists the topics and their snippets, shows\n"
    "each snippet highlighted with numbered lines, to copy, download or print, and\n"
    "searches the words table (see quib search).  It only reads the collection.\n"
    "The address is printed; Ctrl-C ends the server.  The collection is DIR, else\n"
    "QUIBDIR of READER.INI, else $QUIB, else ~/quib; a topic's snippets are listed\n"
    "in the SORT order of READER.INI (the current directory's, else\n"
    "~/.config/quib/READER.INI).\n"
    "\n"
    "  -d, --dir=DIR  the collection directory\n"
    "  --port=N       listen on port N (default 8437; 0 for any free port)\n"
    "  --bind=ADDR    listen on address ADDR instead of 127.0.0.1 (other machines\n"
    "                 can then read the collection)\n"
    "  --open         open the address in the desktop's web browser\n";

constexpr int kDefaultPort = 8437;
constexpr int kHighestPort = 65535;

// What READER.INI says, as far as the server cares.
struct ReaderSettings {
  serve::SortOrder sort = serve::SortOrder::Number;
  std::string quibDir;  // a host directory, "" when not given
};

// The per-user READER.INI where the reader keeps it ("" without a home).
std::string UserSettingsFile() {
  const std::string dir = platform::UserDirectory("XDG_CONFIG_HOME", ".config");
  return dir.empty() ? "" : dir + "/READER.INI";
}

constexpr std::string_view kSortNames[serve::kSortOrders] = {"NUMBER", "FROM", "SUBJECT", "DATE"};

std::string Trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// One line of READER.INI as the reader reads it: a comment from ';' on, KEY=VALUE around the
// first '=', the key in any case.
void ApplyLine(std::string_view line, ReaderSettings& found) {
  line = line.substr(0, line.find(';'));
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  std::string key = Upper(Trimmed(line.substr(0, equals)));
  std::string value = Trimmed(line.substr(equals + 1));
  for (int i = 0; i < serve::kSortOrders; ++i)
    if (key == "SORT" && Upper(value) == kSortNames[i]) found.sort = serve::SortOrder(i);
  if (key == "QUIBDIR" && !value.empty()) platform::ToHostPath(value, found.quibDir);
}

ReaderSettings ReadReaderSettings() {
  ReaderSettings found;
  for (const std::string& name : {std::string("READER.INI"), UserSettingsFile()}) {
    std::ifstream in(name, std::ios::binary);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line))
      ApplyLine(line, found);
    break;
  }
  return found;
}

std::string CollectionDirectory(const ParsedArgs& args, const ReaderSettings& reader) {
  if (args.Has("-d")) return args.values.at("-d");
  if (!reader.quibDir.empty()) return reader.quibDir;
  const char* quib = std::getenv("QUIB");
  if (quib != nullptr && *quib != '\0') return quib;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/quib";
}

bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kHighestPort) return false;
  port = value;
  return true;
}

// The desktop's browser on the address, started and left to itself.
void OpenInBrowser(const std::string& address) {
  char program[] = "xdg-open";
  std::string url = address;
  char* args[] = {program, url.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, args, environ) != 0) {
    std::fprintf(stderr, "quib serve: cannot start xdg-open; open %s yourself\n", address.c_str());
    return;
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // no zombie left behind
}

// The break signals wait for this thread, which stops the server; requests under way are
// finished before the program ends by the signal.
sigset_t BreakSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// The break signals are blocked in every thread by then.
ExitCode Serve(serve::Server& server, bool open) {
  sigset_t signals = BreakSignals();
  std::printf("Serving the collection at %s (Ctrl-C ends)\n", server.Address().c_str());
  FlushOutput();
  if (open) OpenInBrowser(server.Address());
  std::atomic<int> caught{0};
  std::atomic<bool> ended{false};
  std::thread watcher([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    if (ended) return;  // woken by the thread below
    caught = signal;
    server.Stop();
  });
  bool ran = server.Run();
  ended = true;
  if (caught == 0) pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  const int by = caught;
  if (by == 0) return ran ? kExitOk : FileError("serve", "the server stopped");
  // Ends as the signal does, as other tools do.
  signal(by, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  raise(by);
  return kExitOk;
}

}  // namespace

ExitCode CmdServe(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand(
          "serve", kHelp, argc, argv,
          {{"-d,--dir", true}, {"--port", true}, {"--bind", true}, {"--open", false}}, args))
    return *end;
  if (!args.positional.empty()) return UsageError("serve", "takes no operands");
  serve::Options options;
  options.port = kDefaultPort;
  if (args.Has("--port") && !ParsePort(args.values["--port"], options.port))
    return UsageError("serve", "--port expects a number from 0 to 65535");
  if (args.Has("--bind")) options.bindAddress = args.values["--bind"];
  ReaderSettings reader = ReadReaderSettings();
  options.defaultSort = reader.sort;
  std::string dir = CollectionDirectory(args, reader);
  if (Ending end = CheckDirectory(dir)) return *end;
  // Before the first thread starts (the words table's keeper, the request threads), so that
  // every thread inherits the mask and only the watcher takes the signals.
  sigset_t signals = BreakSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  catalog::Collection collection;
  if (collection.Open(dir) != 0) return FileError(dir, "cannot be read as a collection");
  serve::Server server(collection, options);
  std::string error;
  if (!server.Bind(error)) return FileError("serve", error);
  return Serve(server, args.Has("--open"));
}

}  // namespace tools
