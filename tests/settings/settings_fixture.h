// Shared set-up of the settings tests: sandbox drives, a headless screen and the modules the
// settings module starts after.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/screen.h"
#include "settings/discovery.h"
#include "settings/settings.h"
#include "support/strings.h"
#include "tests/common/dos_drives.h"
#include "tests/common/shell.h"
#include "ui/screen_writer.h"

namespace settings_test {

class SettingsDrives : public quibtest::DosDrives {
 protected:
  void SetUp() override {
    DosDrives::SetUp();
    KeepEnv({"PATH", "QUIB", "COMSPEC", "NO_COLOR", "HOME", "XDG_CONFIG_HOME"});
    setenv("PATH", "", 1);
    // The per-user settings file lives in the sandbox: never the user's own, nor one that
    // tests running at the same time share.
    setenv("HOME", (Base() / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QUIB");
    unsetenv("NO_COLOR");
    settings::MutableValues() = settings::SettingsValues();
    StartModules();
  }

  void TearDown() override {
    settings::SettingsExit();
    settings::MutableValues() = settings::SettingsValues();
    DosDrives::TearDown();
  }

  // The start-up sequence below the settings module, on a headless 25-row screen.
  static void StartModules() {
    platform::StartScreen(platform::PresenterKind::Headless, 25);
    support::StartStrings();
    ui::StartScreenWriter();
    settings::StartEnvironment();
  }
};

}  // namespace settings_test
