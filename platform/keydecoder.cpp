#include "platform/keydecoder.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

constexpr size_t kMaxParams = 16;         // longer sequences are not keys; they are dropped
constexpr size_t kMaxMouseReports = 256;  // reports not taken beyond these are dropped

enum Mod { kShift = 1, kAlt = 2, kCtrl = 4 };

constexpr uint8_t kBel = 0x07, kCan = 0x18, kSub = 0x1A;

// The byte after Esc that opens a control string: OSC, DCS, APC, PM, SOS.
bool IsStringIntroducer(uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

// Keys that escape sequences name, before modifiers.
enum class Key { None, Up, Down, Left, Right, Home, End, PgUp, PgDn, Insert, Delete, F };

struct Named {
  Key key = Key::None;
  int fn = 0;  // 1..10 for Key::F
};

uint8_t Plain(Named k) {
  switch (k.key) {
    case Key::Up:
      return kKeyUp;
    case Key::Down:
      return kKeyDown;
    case Key::Left:
      return kKeyLeft;
    case Key::Right:
      return kKeyRight;
    case Key::Home:
      return kKeyHome;
    case Key::End:
      return kKeyEnd;
    case Key::PgUp:
      return kKeyPgUp;
    case Key::PgDn:
      return kKeyPgDn;
    case Key::Insert:
      return kKeyInsert;
    case Key::Delete:
      return kKeyDelete;
    case Key::F:
      return static_cast<uint8_t>(kKeyF1 + k.fn - 1);
    case Key::None:
      break;
  }
  return 0;
}

// The key code with modifiers, where the PC keyboard has a code of its own that fits in a byte
// (Ctrl/Alt/Shift + F1..F10, Ctrl + Left, Right, Home, End, PgDn); otherwise the plain key.
uint8_t WithMods(Named k, int mods) {
  if (k.key == Key::F) {
    int base = (mods & kCtrl) ? 94 : (mods & kAlt) ? 104 : (mods & kShift) ? 84 : 59;
    return static_cast<uint8_t>(128 + base + k.fn - 1);
  }
  if (mods & kCtrl) {
    switch (k.key) {
      case Key::Left:
        return 128 + 115;
      case Key::Right:
        return 128 + 116;
      case Key::End:
        return 128 + 117;
      case Key::PgDn:
        return 128 + 118;
      case Key::Home:
        return 128 + 119;
      default:
        break;
    }
  }
  return Plain(k);
}

std::vector<int> Numbers(const std::string& params) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 9999) value = 9999;
      any = true;
    } else if (c == ';' || c == ':') {
      out.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  out.push_back(any ? value : 0);
  return out;
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
int ModsOf(int param) {
  return param > 1 ? (param - 1) & 7 : 0;
}

Named FinalLetter(uint8_t final) {
  switch (final) {
    case 'A':
      return {Key::Up};
    case 'B':
      return {Key::Down};
    case 'C':
      return {Key::Right};
    case 'D':
      return {Key::Left};
    case 'H':
      return {Key::Home};
    case 'F':
      return {Key::End};
    case 'P':
      return {Key::F, 1};
    case 'Q':
      return {Key::F, 2};
    case 'R':
      return {Key::F, 3};
    case 'S':
      return {Key::F, 4};
    default:
      return {};
  }
}

Named TildeNumber(int n) {
  switch (n) {
    case 1:
    case 7:
      return {Key::Home};
    case 2:
      return {Key::Insert};
    case 3:
      return {Key::Delete};
    case 4:
    case 8:
      return {Key::End};
    case 5:
      return {Key::PgUp};
    case 6:
      return {Key::PgDn};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return {Key::F, n - 10};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return {Key::F, n - 11};
    default:
      return {};
  }
}

}  // namespace

void KeyDecoder::Reset() {
  state_ = State::Ground;
  params_.clear();
  utf8Cp_ = 0;
  utf8Need_ = 0;
  lastWasCr_ = false;
  mouse_.clear();
}

void KeyDecoder::Feed(uint8_t byte, std::string& keys) {
  crBefore_ = lastWasCr_;
  lastWasCr_ = false;
  switch (state_) {
    case State::Ground:
      Ground(byte, keys);
      return;
    case State::Esc:
      AfterEsc(byte, keys);
      return;
    case State::String:
    case State::StringEsc:
      InString(byte, keys);
      return;
    case State::Csi:
    case State::Ss3:
      if (state_ == State::Csi && params_.empty() && byte == '[') {
        params_ += '[';  // the Linux console's function keys: ESC [ [ A .. E
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (params_.size() < kMaxParams)
          params_ += static_cast<char>(byte);
        else
          params_ = std::string(kMaxParams + 1, '!');  // too long: dropped at its end
      } else if (byte >= 0x40 && byte <= 0x7E) {
        State was = state_;
        state_ = State::Ground;
        if (params_.size() <= kMaxParams) {
          if (was == State::Csi) {
            FinishCsi(byte, keys);
          } else {
            FinishSs3(byte, keys);
          }
        }
        params_.clear();
      } else {
        // A byte that cannot be part of a sequence: drop the sequence, keep the byte.
        state_ = State::Ground;
        params_.clear();
        Ground(byte, keys);
      }
      return;
  }
}

void KeyDecoder::AfterEsc(uint8_t byte, std::string& keys) {
  if (byte == '[') {
    state_ = State::Csi;
    params_.clear();
  } else if (byte == 'O') {
    state_ = State::Ss3;
    params_.clear();
  } else if (IsStringIntroducer(byte)) {
    state_ = State::String;
  } else if (byte == 0x1B) {
    keys += static_cast<char>(kKeyEsc);  // Esc, then a new sequence may start
  } else {
    // Esc followed by an ordinary byte: the Esc key, then that byte on its own.
    keys += static_cast<char>(kKeyEsc);
    state_ = State::Ground;
    Ground(byte, keys);
  }
}

void KeyDecoder::InString(uint8_t byte, std::string& keys) {
  if (state_ == State::StringEsc) {
    if (byte == '\\') {
      state_ = State::Ground;  // ST
      return;
    }
    // An Esc that is no terminator ends the string and starts a sequence of its own.
    state_ = State::Esc;
    AfterEsc(byte, keys);
    return;
  }
  if (byte == kBel || byte == kCan || byte == kSub) {
    state_ = State::Ground;
  } else if (byte == 0x1B) {
    state_ = State::StringEsc;
  }
}

void KeyDecoder::Timeout(std::string& keys) {
  if (state_ == State::Esc) keys += static_cast<char>(kKeyEsc);
  // A sequence cut short, or half a UTF-8 character, names no key.
  state_ = State::Ground;
  params_.clear();
  utf8Need_ = 0;
  utf8Cp_ = 0;
}

void KeyDecoder::Ground(uint8_t byte, std::string& keys) {
  if (utf8Need_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8Cp_ = (utf8Cp_ << 6) | (byte & 0x3F);
      ++utf8Len_;
      if (--utf8Need_ == 0) {
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        bool valid = utf8Cp_ >= kMin[utf8Len_] && utf8Cp_ <= 0x10FFFF &&
                     !(utf8Cp_ >= 0xD800 && utf8Cp_ <= 0xDFFF);
        if (valid) Character(utf8Cp_, keys);
      }
      return;
    }
    utf8Need_ = 0;  // broken character: forget it, look at this byte afresh
  }
  if (byte == 0x1B) {
    state_ = State::Esc;
    return;
  }
  if (byte < 0x80) {
    switch (byte) {
      case 0:
        return;  // Ctrl-Space: no key of its own here
      case 13:
        keys += static_cast<char>(kKeyEnter);
        lastWasCr_ = true;
        return;
      case 10:
        if (!crBefore_) keys += static_cast<char>(kKeyEnter);  // CR LF is one Enter
        return;
      case 127:
        keys += static_cast<char>(kKeyBackspace);
        return;
      default:
        keys += static_cast<char>(byte);
        return;
    }
  }
  if (!utf8_) {
    Character(byte, keys);  // Latin-1
    return;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8Need_ = 1;
    utf8Cp_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8Need_ = 2;
    utf8Cp_ = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8Need_ = 3;
    utf8Cp_ = byte & 0x07;
  } else {
    return;  // not a lead byte
  }
  utf8Len_ = 1;
}

void KeyDecoder::Character(char32_t cp, std::string& keys) {
  int b = UnicodeToCp437(cp);
  if (b >= 0) keys += static_cast<char>(b);
}

void KeyDecoder::FinishCsi(uint8_t final, std::string& keys) {
  if (!params_.empty() && params_[0] == '[') {  // Linux console F1..F5
    if (params_.size() == 1 && final >= 'A' && final <= 'E') {
      keys += static_cast<char>(kKeyF1 + (final - 'A'));
    }
    return;
  }
  if (FinishMouse(final, keys)) return;
  // Private parameters (<, =, >, ?) and intermediate bytes mark reports, not keys.
  for (char c : params_) {
    if (c == '<' || c == '=' || c == '>' || c == '?' || (c >= 0x20 && c <= 0x2F)) return;
  }
  std::vector<int> nums = Numbers(params_);
  int mods = nums.size() > 1 ? ModsOf(nums[1]) : 0;
  Named key;
  switch (final) {
    case '~':
      key = TildeNumber(nums[0]);
      break;
    case '^':
      key = TildeNumber(nums[0]);
      mods |= kCtrl;
      break;  // rxvt
    case '$':
      key = TildeNumber(nums[0]);
      mods |= kShift;
      break;  // rxvt
    case '@':
      key = TildeNumber(nums[0]);
      mods |= kCtrl | kShift;
      break;  // rxvt
    case 'Z':
      keys += static_cast<char>(kKeyShiftTab);
      return;
    default:
      key = FinalLetter(final);
      break;
  }
  if (key.key != Key::None) keys += static_cast<char>(WithMods(key, mods));
}

std::vector<MouseReport> KeyDecoder::TakeMouse() {
  std::vector<MouseReport> out;
  out.swap(mouse_);
  return out;
}

// SGR mouse reports: the button word's low bits name the button, 32 a motion, 64 the wheel.
bool KeyDecoder::FinishMouse(uint8_t final, const std::string& keys) {
  if (params_.empty() || params_[0] != '<' || (final != 'M' && final != 'm')) return false;
  std::vector<int> nums = Numbers(params_.substr(1));
  if (nums.size() != 3 || nums[1] < 1 || nums[2] < 1) return true;
  MouseReport r;
  const int b = nums[0];
  r.button = b & 3;
  r.cell = Cell{nums[2], nums[1]};
  r.at = keys.size();
  if (b & 64) {
    r.action = (b & 1) ? MouseReport::Action::WheelDown : MouseReport::Action::WheelUp;
  } else if (final == 'm') {
    r.action = MouseReport::Action::Release;
  } else {
    r.action = (b & 32) ? MouseReport::Action::Drag : MouseReport::Action::Press;
  }
  if (mouse_.size() < kMaxMouseReports) mouse_.push_back(r);
  return true;
}

void KeyDecoder::FinishSs3(uint8_t final, std::string& keys) {
  std::vector<int> nums = Numbers(params_);
  int mods = ModsOf(nums.back());
  Named key = FinalLetter(final);
  if (key.key != Key::None) {
    keys += static_cast<char>(WithMods(key, mods));
    return;
  }
  // The numeric keypad in application mode.
  if (final == 'M') {
    keys += static_cast<char>(kKeyEnter);
  } else if (final >= 'p' && final <= 'y') {
    keys += static_cast<char>('0' + (final - 'p'));
  } else {
    static constexpr char kPad[][2] = {{'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'},
                                       {'n', '.'}, {'o', '/'}, {'X', '='}};
    for (const auto& p : kPad) {
      if (p[0] == static_cast<char>(final)) keys += p[1];
    }
  }
}

}  // namespace platform
