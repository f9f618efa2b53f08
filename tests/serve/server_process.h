// `quib serve` run as a user runs it, for the tests: started on a free port, its address read
// from what it prints, requests sent over a real socket, ended by a signal.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace servetest {

// Whether the response in `data` is complete: its head, and as much body as its
// Content-Length says (none for a HEAD).
inline bool Complete(const std::string& data, bool head) {
  size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  if (head) return true;
  size_t field = data.find("Content-Length: ");
  if (field == std::string::npos || field > end) return false;
  return data.size() >= end + 4 + size_t(std::atol(data.c_str() + field + 16));
}

// One exchange on a new connection: the request's bytes as given, and the response, read until
// it is complete, the server closes, or nothing comes for 5 seconds.  "" when no connection can
// be made or nothing came.
inline std::string Exchange(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "";
  }
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  const bool head = request.rfind("HEAD ", 0) == 0;
  std::string response;
  char buffer[65536];
  pollfd ready{fd, POLLIN, 0};
  while (!Complete(response, head) && poll(&ready, 1, 5000) == 1) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    response.append(buffer, size_t(n));
  }
  close(fd);
  return response;
}

// A GET with the right Host header, on a connection of its own.
inline std::string Get(int port, const std::string& target, const std::string& extra = "") {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\n" + extra + "Connection: close\r\n\r\n");
}

inline int StatusOf(const std::string& response) {
  if (response.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
  return std::atoi(response.c_str() + 9);
}

inline std::string BodyOf(const std::string& response) {
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

class ServerProcess {
 public:
  ~ServerProcess() { Stop(SIGKILL); }

  // Starts `quib serve` with the arguments and waits for its first line; false when it ends
  // first (its output in Output()).
  bool Start(const std::string& quib, std::vector<std::string> args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    args.insert(args.begin(), {quib, "serve"});
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, quib.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    out_ = pipeFds[0];
    if (spawned != 0) return false;
    ReadLine();
    size_t colon = output_.find("127.0.0.1:");
    if (colon == std::string::npos) return false;
    port_ = std::atoi(output_.c_str() + colon + 10);
    return port_ > 0;
  }

  // Sends the signal and waits for the end; the wait status.
  int Stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    ReadRest();
    if (out_ >= 0) close(out_);
    out_ = -1;
    return status;
  }

  // The wait status once the program ended by itself.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    ReadRest();
    return status;
  }

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }

  // The resident memory of the server, in kilobytes.
  long ResidentKilobytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }

 private:
  void ReadLine() {
    char c;
    while (read(out_, &c, 1) == 1) {
      output_ += c;
      if (c == '\n') return;
    }
  }
  void ReadRest() {
    if (out_ < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_, buffer, sizeof buffer)) > 0)
      output_.append(buffer, size_t(n));
  }

  pid_t pid_ = 0;
  int out_ = -1;
  int port_ = 0;
  std::string output_;
};

}  // namespace servetest
