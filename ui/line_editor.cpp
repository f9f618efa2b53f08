/*
 * Edits a caller's string in place, one key at a time, until an exit key comes. Run reads each key
 * and passes it to Type or Edit, which change the text or the cursor and redraw. c_ counts the
 * text characters before the insertion point, p_ is the cursor's 1-based place in the formatted
 * field, and k_ counts the keys since the last restart.
 */
#include "ui/line_editor.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/strings.h"
#include "ui/cells.h"
#include "ui/keys_messages.h"
#include "ui/screen_writer.h"

namespace ui {

KeySet KeySet::Of(std::initializer_list<uint8_t> codes) {
  KeySet set;
  for (uint8_t code : codes)
    set.Add(code);
  return set;
}

KeySet KeySet::Range(uint8_t first, uint8_t last) {
  return KeySet().AddRange(first, last);
}

KeySet& KeySet::Add(uint8_t code) {
  // Code 65 is bit 1 of byte 8.
  bits[code >> 3] |= uint8_t(1u << (code & 7));
  return *this;
}

KeySet& KeySet::AddRange(uint8_t first, uint8_t last) {
  // The counter is an int because a uint8_t would wrap after 255 and never end the loop when last
  // is 255.
  for (int code = first; code <= last; ++code)
    Add(uint8_t(code));
  return *this;
}

namespace {

// Control keys of the editor; the named keys come from the keyboard layer.
constexpr uint8_t kCtrlA = 1, kCtrlD = 4, kCtrlF = 6, kCtrlG = 7, kCtrlR = 18, kCtrlS = 19,
                  kCtrlY = 25;
using platform::kKeyBackspace, platform::kKeyDelete, platform::kKeyEnd, platform::kKeyHome,
    platform::kKeyLeft, platform::kKeyRight;

// The gaps hold editing keys such as Home 199 and Delete 211. A code outside these ranges goes to
// Edit and is never inserted, even when the allowed set has it.
bool Printable(uint8_t code) {
  return (code >= 32 && code <= 126) || (code >= 128 && code <= 168) ||
         (code >= 224 && code <= 239);
}

uint8_t UpCase(uint8_t code) {
  return uint8_t(support::UpCaseChar(char(code)));
}

// One edit: the field, the text and the editing state.
class Editor {
 public:
  Editor(std::string& text, Cell at, uint8_t attr, std::string_view picture)
      : text_(text),
        start_(detail::TextArg(text)),
        picture_(detail::TextArg(picture)),
        at_(at),
        attr_(attr),
        n_(int(picture_.size())) {
    v_ = std::max(0, std::min(n_, platform::GetWindow().Right() - 2));
  }

  void Restart() {
    text_ = start_;
    k_ = 0;
    c_ = 0;
    p_ = kHome_;
    Draw();
  }

  void Draw() {
    const std::string display = support::FormatByMask(text_, picture_);
    // With 20 positions of which 10 are visible and the cursor at 15, the display starts at 6 and
    // the cursor takes the last cell. When the whole field fits, s stays 1 even with the cursor at
    // n_ + 1.
    const int s = std::max(1, p_ - v_ + (n_ != v_ ? 1 : 0));
    std::string shown = size_t(s - 1) < display.size() ? display.substr(size_t(s - 1)) : "";
    shown = support::PadRight(shown, v_);
    WriteAt(at_, attr_, shown);
    SetCursorPos(at_.Offset(0, std::min(v_, p_) - 1));
  }

  // Returns the exit key once one is read.
  uint8_t Run(const KeySet& allowed, const KeySet& exits, bool upperCase) {
    for (;;) {
      uint8_t key = KeyReader();
      ++k_;
      const uint8_t upper = UpCase(key);
      if (exits.Contains(upper)) return upper;
      if (Printable(key))
        Type(key, allowed, upperCase);
      else
        Edit(key);
    }
  }

 private:
  void Type(uint8_t key, const KeySet& allowed, bool upperCase) {
    // The allowed set is asked about the key as typed, before any upper-casing.
    if (p_ > n_ || !allowed.Contains(key)) {
      ToneMs(kErrorToneHz, kErrorToneMs);
      return;
    }
    if (upperCase) key = UpCase(key);
    // An editing key pressed first already makes k_ 1, so later typing changes the offered value
    // instead of replacing it. Ctrl+R sets k_ back to 0.
    if (k_ == 1) {  // typing first replaces the offered value
      WriteAt(at_, attr_, std::string(size_t(v_), ' '));
      text_.clear();
    }
    // In a full field the last position gives way: with n_ 5, X typed before ABCDE leaves XABCD.
    // n_ is at least 1 here, since p_ > n_ was refused above.
    if (int(text_.size()) >= n_) text_.erase(size_t(n_ - 1), 1);
    ++c_;
    text_.insert(std::min(size_t(c_ - 1), text_.size()), 1, char(key));
    ++p_;
    Draw();
  }

  void Edit(uint8_t key) {
    const int length = int(text_.size());
    switch (key) {
      case kKeyLeft:
      case kCtrlS:
        if (c_ > 0) {
          --c_;
          p_ = std::max(p_ - 1, kHome_);
        }
        break;
      case kKeyRight:
      case kCtrlD:
        // A value longer than the field moves on in the text, the cursor stays in the field.
        if (c_ < length) {
          ++c_;
          p_ = std::min(p_ + 1, n_ + 1);
        }
        break;
      case kKeyHome:
      case kCtrlA:
        c_ = 0;
        p_ = kHome_;
        break;
      case kKeyEnd:
      case kCtrlF: {
        c_ = std::min(length, n_);
        const std::string display = support::FormatByMask(text_, picture_);
        p_ = int(support::TrimTrail(display).size()) + 1;
        // Steps on over trimmed characters that equal the picture's own; p_ < c_ <= n_ keeps the
        // picture index in range.
        while (p_ < c_ && display[size_t(p_ - 1)] == picture_[size_t(p_ - 1)])
          ++p_;
        break;
      }
      case kKeyDelete:
      case kCtrlG:
        if (c_ < length) text_.erase(size_t(c_), 1);
        break;
      case kKeyBackspace:
        if (c_ > 0) {
          if (c_ <= length) text_.erase(size_t(c_ - 1), 1);
          --c_;
          p_ = std::max(p_ - 1, kHome_);
        }
        break;
      case kCtrlR:
        Restart();
        return;
      case kCtrlY:
        c_ = 0;
        p_ = kHome_;
        text_.clear();
        break;
      default:
        return;  // any other key is ignored
    }
    Draw();
  }

  static constexpr int kHome_ = 1;  // home position of the cursor

  std::string& text_;
  const std::string start_;
  // Declared before n_, whose initialiser takes its size: members are initialised in the order of
  // declaration.
  const std::string picture_;
  const Cell at_;
  const uint8_t attr_;
  const int n_;  // field length
  int v_ = 0;    // visible width
  int p_ = kHome_, c_ = 0, k_ = 0;
};

}  // namespace

// The edits stay in text whichever key ends the edit, so a caller that wants to cancel must keep
// its own copy.
uint8_t EditLine(std::string& text, const LineField& field) {
  const uint8_t before = platform::TextAttr();
  platform::SetTextAttr(field.attr);
  Editor editor(text, field.at, field.attr, field.picture);
  editor.Restart();
  const uint8_t exitKey = editor.Run(field.allowed, field.exits, field.upperCase);
  editor.Draw();
  platform::SetTextAttr(before);
  return exitKey;
}

}  // namespace ui
