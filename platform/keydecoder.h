// Decodes the bytes a terminal sends for key presses into key codes (see keyboard.h).
//
// The decoder is a pure state machine: Feed() takes one byte and appends every key it completes;
// an incomplete escape sequence stays pending until more bytes come or the caller, after a quiet
// time (kEscTimeoutMs), calls Timeout(), which turns a lone Esc into the Esc key.
//
// Control strings (OSC "ESC ]", DCS "ESC P", APC "ESC _", PM "ESC ^", SOS "ESC X") are no keys:
// terminals send them in replies and pastes carry them, and each is swallowed whole, up to its
// terminator (BEL or ESC \), a CAN or SUB that cancels it, or the quiet time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace platform {

constexpr unsigned kEscTimeoutMs = 50;

// An xterm mouse report (SGR form: ESC [ < button ; column ; row M, or m for a release).
struct MouseReport {
  enum class Action { Press, Release, Drag, WheelUp, WheelDown };
  Action action = Action::Press;
  int button = 0;   // 0 left, 1 middle, 2 right
  Cell cell{0, 0};  // the screen position
  size_t at = 0;    // how many key codes of the same Feed calls came before it
};

class KeyDecoder {
 public:
  // utf8: typed non-ASCII characters arrive as UTF-8 (else as Latin-1 bytes).
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  void Feed(uint8_t byte, std::string& keys);
  void Timeout(std::string& keys);  // no further byte within the timeout
  bool Pending() const { return state_ != State::Ground || utf8Need_ != 0; }
  void Reset();
  // The mouse reports decoded since the last call, in order; their `at` counts the key codes
  // appended to `keys` before each.
  std::vector<MouseReport> TakeMouse();

 private:
  enum class State { Ground, Esc, Csi, Ss3, String, StringEsc };
  void Ground(uint8_t byte, std::string& keys);
  void AfterEsc(uint8_t byte, std::string& keys);
  void InString(uint8_t byte, std::string& keys);
  void FinishCsi(uint8_t final, std::string& keys);
  void FinishSs3(uint8_t final, std::string& keys);
  void Character(char32_t cp, std::string& keys);
  bool FinishMouse(uint8_t final, const std::string& keys);

  bool utf8_;
  State state_ = State::Ground;
  std::string params_;  // parameter and intermediate bytes of the CSI sequence so far
  char32_t utf8Cp_ = 0;
  int utf8Need_ = 0;  // continuation bytes still to come
  int utf8Len_ = 0;   // bytes of the character so far
  bool lastWasCr_ = false;
  bool crBefore_ = false;  // the byte before the current one was CR
  std::vector<MouseReport> mouse_;
};

}  // namespace platform
