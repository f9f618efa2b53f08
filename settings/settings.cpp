// The settings module.
#include "settings/settings.h"

namespace settings {
namespace {

// Module-wide state of the settings module.
struct SettingsState {
  SettingsValues values;
};

SettingsState& State() {
  static SettingsState state;
  return state;
}

}  // namespace

const SettingsValues& Values() {
  return State().values;
}
SettingsValues& MutableValues() {
  return State().values;
}

}  // namespace settings
