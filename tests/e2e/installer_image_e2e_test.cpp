// The program image an installer carries: linked statically, so that an installer made here
// runs on any x86-64 Linux whatever C library and C++ runtime it has, and still only the
// stripped program plus its packet.
#include <gtest/gtest.h>

#include <string>

#include "e2e_fixture.h"

namespace {

using e2e::ShellQuote;
namespace fs = std::filesystem;

class InstallerImage : public e2e::E2E {};

TEST_F(InstallerImage, AnInstallerNeedsNoSharedLibrary) {
  if (!QUIB_STATIC_INSTALLER_BUILD) {
    GTEST_SKIP() << "this build links the installer dynamically (sanitizers, fuzzing)";
  }
  if (e2e::Run("command -v readelf >/dev/null") != 0) GTEST_SKIP() << "readelf is not installed";
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " UPDATE.QIB QUIB9711"), 0);
  const fs::path installer = Root() / "QUIB9711";

  std::string dynamic, headers;
  ASSERT_EQ(e2e::Run("readelf -d " + ShellQuote(installer.string()), &dynamic, true), 0);
  EXPECT_EQ(dynamic.find("NEEDED"), std::string::npos) << dynamic;
  ASSERT_EQ(e2e::Run("readelf -l " + ShellQuote(installer.string()), &headers, true), 0);
  EXPECT_EQ(headers.find("INTERP"), std::string::npos) << headers;  // no loader either

  // The stripped program and the packet, nothing else; and it runs.
  EXPECT_EQ(fs::file_size(installer),
            fs::file_size(QUIBINST_BIN) + fs::file_size(Root() / "UPDATE.QIB"));
  std::string out;
  EXPECT_EQ(e2e::Run(ShellQuote(installer.string()) + " --version", &out), 0);
  EXPECT_EQ(out.rfind("QUIB9711 (quibinst ", 0), 0u) << out;
}

}  // namespace
