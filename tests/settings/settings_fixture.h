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
#include "tests/platform/dosfs_fixture.h"
#include "ui/screen_writer.h"

namespace settings_test {

// Runs a program (a shell command line) and collects its standard output; returns the status
// pclose reports, or -1 when it cannot be started.
inline int RunProgram(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr)
    output += buf;
  return pclose(p);
}

class SettingsDrives : public quibtest::DosDrives {
 protected:
  void SetUp() override {
    DosDrives::SetUp();
    KeepEnv({"PATH", "QUIB", "COMSPEC", "NO_COLOR"});
    setenv("PATH", "", 1);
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
