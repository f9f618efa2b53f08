// Shared set-up of the user-interface tests: a headless 25-row screen, no delays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/common/screen_places.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace ui_test {

inline uint8_t Ch(int row, int col) {
  return platform::CharAt(ui::Cell{row, col});
}
inline uint8_t At(int row, int col) {
  return platform::AttrAt(ui::Cell{row, col});
}

// Every cell of the screen, characters and attributes.
inline std::vector<uint8_t> Snapshot() {
  const uint8_t* vm = platform::VideoMemory();
  return std::vector<uint8_t>(vm, vm + platform::ScreenRows() * 160);
}

// Fills the screen with a pattern, so that restored and untouched cells can be told
// from blanks.
inline void Scribble() {
  uint8_t* vm = platform::VideoMemory();
  for (int i = 0; i < platform::ScreenRows() * 80; ++i) {
    vm[2 * i] = uint8_t('a' + i % 26);
    vm[2 * i + 1] = uint8_t(0x10 + i % 7);
  }
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::StartScreen(platform::PresenterKind::Headless, 25);
    platform::FlushKeys();
    ui::SetDelaysEnabled(false);
    ui::SimulateOutOfMemory(false);
    ui::StartScreenWriter();
  }
  void TearDown() override { ui::SimulateOutOfMemory(false); }
};

// A window style from the numeric codes the style rules are written in.
inline ui::WindowStyle Codes(uint8_t fillAttr, uint8_t frameAttr, int frame, int shadow, int effect,
                             int bevel = 0) {
  ui::WindowStyle style;
  style.fillAttr = fillAttr;
  style.frameAttr = frameAttr;
  style.frame = ui::FrameStyle(frame);
  style.shadow = ui::Shadow(shadow);
  style.effect = ui::Effect(effect);
  style.bevel = ui::Bevel(bevel);
  return style;
}

}  // namespace ui_test
