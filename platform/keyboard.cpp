#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keydecoder.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace platform {
namespace {

constexpr size_t kTypeAheadMax = 1024;  // keys beyond this are dropped, as a full BIOS buffer would
constexpr int kSliceMs = 10;
// How long a peek waits for the rest of a sequence it has the start of: the bytes of one key
// come in one write, so a gap longer than this ends it.
constexpr int kSequenceRestMs = 5;

// A key code, or a mouse report among them.
struct Entry {
  uint8_t code = 0;
  bool isMouse = false;
  MouseReport mouse;
};

struct KeyboardState {
  std::deque<Entry> typeAhead;
  KeyDecoder decoder;
  uint64_t lastByteMs = 0;
  int exhausted = 0;
  bool hungUp = false;
};

KeyboardState& S() {
  static KeyboardState state;
  return state;
}

void AppendEntry(const Entry& e) {
  KeyboardState& k = S();
  if (k.typeAhead.size() < kTypeAheadMax) k.typeAhead.push_back(e);
}

void Append(std::string_view codes) {
  for (char c : codes)
    AppendEntry(Entry{static_cast<uint8_t>(c), false, {}});
}

// The keys with the mouse reports put in where they came.
void AppendWithMouse(std::string_view keys, const std::vector<MouseReport>& mouse) {
  size_t done = 0;
  for (const MouseReport& m : mouse) {
    const size_t at = std::min(m.at, keys.size());
    Append(keys.substr(done, at - done));
    done = std::max(done, at);
    AppendEntry(Entry{0, true, m});
  }
  Append(keys.substr(done));
}

// Mouse reports at the head of the type-ahead are dropped for a caller that reads keys only.
void DropLeadingMouse() {
  KeyboardState& k = S();
  while (!k.typeAhead.empty() && k.typeAhead.front().isMouse)
    k.typeAhead.pop_front();
}

// Reads whatever the terminal has sent, without waiting, and decodes it into the type-ahead.
void ReadInput() {
  KeyboardState& k = S();
  int fd = terminal::InputFd();
  if (fd < 0) return;
  k.decoder.SetUtf8(terminal::Utf8());
  std::string keys;
  uint8_t buf[256];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i)
      k.decoder.Feed(buf[i], keys);
    k.lastByteMs = MonotonicMs();
  }
  if (k.decoder.Pending() && MonotonicMs() - k.lastByteMs >= kEscTimeoutMs) {
    k.decoder.Timeout(keys);
  }
  AppendWithMouse(keys, k.decoder.TakeMouse());
}

// Waits until the terminal has input, a signal wakes us, or timeoutMs passes (-1: no limit).
void Wait(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  int fd = terminal::InputFd();
  if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  int wake = terminal::WakeFd();
  if (wake >= 0) fds[n++] = {wake, POLLIN, 0};
  int r = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
  if (r > 0 && fd >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
      !(fds[0].revents & POLLIN)) {
    S().hungUp = true;
  }
  terminal::DrainWake();
  Present();  // acts on Ctrl-C and redraws after a resize or a continue
}

bool InputWithin(int ms) {
  pollfd fd{terminal::InputFd(), POLLIN, 0};
  if (fd.fd < 0) return false;
  return ::poll(&fd, 1, ms) > 0 && (fd.revents & POLLIN) != 0;
}

// Bytes of a key begun are decoded now: the rest of a sequence is read while it keeps coming,
// then what the decoder holds is resolved as the quiet time would resolve it.
void ResolvePending() {
  KeyboardState& k = S();
  const uint64_t start = MonotonicMs();
  while (k.decoder.Pending() && MonotonicMs() - start < kEscTimeoutMs &&
         InputWithin(kSequenceRestMs)) {
    ReadInput();
  }
  if (!k.decoder.Pending()) return;
  std::string keys;
  k.decoder.Timeout(keys);
  Append(keys);
}

int DecoderTimeout() {
  KeyboardState& k = S();
  if (!k.decoder.Pending()) return -1;
  uint64_t waited = MonotonicMs() - k.lastByteMs;
  return waited >= kEscTimeoutMs ? 0 : static_cast<int>(kEscTimeoutMs - waited);
}

}  // namespace

bool KeyAvailable() {
  // A peek is no wait: a busy loop that looks for a key (Esc during a pass) sends frames at the
  // frame rate, not at every look.
  PollBreak();
  ReadInput();
  DropLeadingMouse();
  return !S().typeAhead.empty();
}

uint8_t ReadKeyBlocking() {
  KeyboardState& k = S();
  Present();
  for (;;) {
    ReadInput();
    DropLeadingMouse();
    if (!k.typeAhead.empty()) {
      uint8_t code = k.typeAhead.front().code;
      k.typeAhead.pop_front();
      return code;
    }
    if (terminal::InputFd() < 0 || k.hungUp) {
      ++k.exhausted;
      return kKeyEsc;
    }
    Wait(DecoderTimeout());
  }
}

bool PeekKey(uint8_t& code) {
  KeyAvailable();
  ResolvePending();
  if (S().typeAhead.empty()) return false;
  code = S().typeAhead.front().code;
  return true;
}

void FlushKeys() {
  KeyboardState& k = S();
  int fd = terminal::InputFd();
  if (fd >= 0) ::tcflush(fd, TCIFLUSH);
  k.decoder.Reset();
  k.typeAhead.clear();
}

void PushScriptedKeys(std::string_view codes) {
  Append(codes);
}

void GiveUpTimeSlice() {
  Present();
  ReadInput();
  if (!S().typeAhead.empty()) return;
  if (terminal::InputFd() < 0 || S().hungUp) {
    // Nothing can ever arrive: a waiting loop gets Esc, as ReadKeyBlocking would give.
    ++S().exhausted;
    Append(std::string_view("\x1b", 1));
    return;
  }
  int timeout = DecoderTimeout();
  Wait(timeout < 0 || timeout > kSliceMs ? kSliceMs : timeout);
}

int ScriptExhaustedCount() {
  return S().exhausted;
}

namespace {
std::atomic<bool> g_wakePosted{false};
}  // namespace

InputEvent ReadEventBlocking() {
  KeyboardState& k = S();
  for (;;) {
    if (TakeResize()) return InputEvent{InputEvent::Kind::Resize, 0, {}};
    if (g_wakePosted.exchange(false)) return InputEvent{InputEvent::Kind::Wake, 0, {}};
    Present();
    ReadInput();
    if (!k.typeAhead.empty()) {
      Entry e = k.typeAhead.front();
      k.typeAhead.pop_front();
      if (e.isMouse) return InputEvent{InputEvent::Kind::Mouse, 0, e.mouse};
      return InputEvent{InputEvent::Kind::Key, e.code, {}};
    }
    if (terminal::InputFd() < 0 || k.hungUp) {
      ++k.exhausted;
      return InputEvent{InputEvent::Kind::Key, kKeyEsc, {}};
    }
    Wait(DecoderTimeout());
  }
}

void PostWake() {
  g_wakePosted = true;
  terminal::WakeFromSignal();
}

void PushScriptedMouse(const MouseReport& report) {
  AppendEntry(Entry{0, true, report});
}

}  // namespace platform
