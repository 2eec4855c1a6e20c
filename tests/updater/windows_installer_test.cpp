// The Windows build's installer parameters.
#include "updater/windows_installer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using ::testing::ElementsAre;

// The command line as started at login: the executable first, then its arguments.
const std::vector<std::string> started_at_login = {"C:\\Program Files\\Corvane\\corvane.exe",
                                                   "--background"};

// Only the arguments after the executable follow /ARGS; the executable path itself is not passed
// on.
TEST(NsisParameters, QuietModeRestartsWithTheProgramsArgumentsAfterArgs) {
  EXPECT_THAT(nsis_parameters(InstallMode::quiet, started_at_login, {}),
              ElementsAre("/S", "/R", "/UPDATE", "/ARGS", "--background"));
}

TEST(NsisParameters, EachModeAndTheInstallerArgumentsLast) {
  EXPECT_THAT(nsis_parameters(InstallMode::passive, started_at_login, {"/D=x"}),
              ElementsAre("/P", "/R", "/UPDATE", "/ARGS", "--background", "/D=x"));
  // With empty arguments in basic_ui neither a mode switch nor /R appears, and /ARGS stands with
  // nothing after it.
  EXPECT_THAT(nsis_parameters(InstallMode::basic_ui, {}, {}), ElementsAre("/UPDATE", "/ARGS"));
}

TEST(MsiCommand, QuietModeRunsMsiexecOfSystemRoot) {
  // The given system root decides the msiexec path under System32.
  const InstallerCommand command = msi_command(std::string("D:\\Win"), "C:\\Temp\\x\\u.msi",
                                               InstallMode::quiet, started_at_login, {});
  EXPECT_EQ(command.program, "D:\\Win\\System32\\msiexec.exe");
  EXPECT_THAT(command.parameters,
              ElementsAre("/i", "C:\\Temp\\x\\u.msi", "/quiet", "/promptrestart",
                          "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\"\"--background\"\"\""));
}

TEST(MsiCommand, OtherModesInstallerArgumentsAndNoSystemRoot) {
  const InstallerCommand passive =
      msi_command(std::nullopt, "p.msi", InstallMode::passive, {}, {"REBOOT=R"});
  // With no system root, C:\Windows is used.
  EXPECT_EQ(passive.program, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_THAT(passive.parameters,
              ElementsAre("/i", "p.msi", "/passive", "/promptrestart", "REBOOT=R",
                          "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""));
  // Index 2 is the mode switch, right after /i and the package.
  EXPECT_EQ(msi_command(std::nullopt, "p.msi", InstallMode::basic_ui, {}, {}).parameters[2],
            "/qb+");
}

TEST(LaunchAppArgs, QuotesEachArgumentAndOnlyTheValueOfNameValue) {
  // Each argument is wrapped in doubled quotes, for name=value only its value, and the whole list
  // in one more quote.
  EXPECT_EQ(launch_app_args({"--background", "--mode=fast", "two words"}),
            "\"\"\"--background\"\" --mode=\"\"fast\"\" \"\"two words\"\"\"");
}

TEST(InstallMode, FromItsSettingText) {
  EXPECT_EQ(install_mode_from_text("quiet"), InstallMode::quiet);
  EXPECT_EQ(install_mode_from_text("passive"), InstallMode::passive);
  EXPECT_EQ(install_mode_from_text("basicUi"), InstallMode::basic_ui);
  // Text that names no mode falls back to quiet.
  EXPECT_EQ(install_mode_from_text("loud"), InstallMode::quiet);
}

}  // namespace
}  // namespace corvane
