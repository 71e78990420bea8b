/*
 * Checks that ParseDialogOptions sets one field for each recognised argument, accepts only exact
 * option names, and records only the first argument it does not recognise. It also checks that the
 * usage text names every option around the settings list it is given, and that the version line
 * starts with the program name.
 */
#include "ui/dialog_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(DialogOptionsTest, ReadsEachOptionAndKeepsTheFirstStranger) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    DialogOptions expected;
  };
  // Each expected value is built with designated initializers, so unnamed fields keep their
  // defaults and a row states only what the arguments change. An empty value after --simulate=
  // leaves simulation at its default.
  const std::vector<Row> rows = {
      {"nothing", {}, {}},
      {"help", {"-h"}, {.help = true}},
      {"long help", {"--help"}, {.help = true}},
      {"version", {"-V"}, {.version = true}},
      {"long version", {"--version"}, {.version = true}},
      {"debug", {"--debug"}, {.debug = true}},
      {"simulate", {"--simulate"}, {.simulate = true}},
      {"simulate with settings",
       {"--simulate=mode=rawhid,drop-every=50"},
       {.simulate = true, .simulation = "mode=rawhid,drop-every=50"}},
      {"simulate with empty settings", {"--simulate="}, {.simulate = true}},
      {"together",
       {"--debug", "--simulate=mode=rawhid", "-V"},
       {.version = true, .debug = true, .simulate = true, .simulation = "mode=rawhid"}},
      // Only exact names are ours: a near miss is reported, not taken for the option.
      {"a near miss", {"--simulated"}, {.unknown = "--simulated"}},
      {"a Windows-style help is not ours", {"/?"}, {.unknown = "/?"}},
      {"first stranger kept",
       {"--bogus", "--debug", "file.bin"},
       {.debug = true, .unknown = "--bogus"}},
  };
  // Each field is compared on its own and tagged with the row's name, so a failure shows both the
  // field and the row.
  for (const Row& row : rows) {
    const DialogOptions got = ParseDialogOptions(row.arguments);
    EXPECT_EQ(got.help, row.expected.help) << row.name;
    EXPECT_EQ(got.version, row.expected.version) << row.name;
    EXPECT_EQ(got.debug, row.expected.debug) << row.name;
    EXPECT_EQ(got.simulate, row.expected.simulate) << row.name;
    EXPECT_EQ(got.simulation, row.expected.simulation) << row.name;
    EXPECT_EQ(got.unknown, row.expected.unknown) << row.name;
  }
}

TEST(DialogOptionsTest, UsageNamesEveryOptionAroundTheSettings) {
  // The settings list must appear in the usage exactly as passed, directly after the key=value
  // heading and before the example.
  const std::string usage = DialogUsage("  SETTINGS-LIST\n");
  EXPECT_TRUE(usage.starts_with("Usage: halvane-updater [--simulate[=SETTINGS]] [--debug]\n"));
  for (const char* option : {"--simulate[=SETTINGS]", "--debug", "-V, --version", "-h, --help"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  EXPECT_NE(usage.find("key=value items:\n  SETTINGS-LIST\nExample: "), std::string::npos);
  EXPECT_TRUE(DialogVersionLine().starts_with("halvane-updater "));
  EXPECT_TRUE(DialogVersionLine().ends_with("\n"));
}

}  // namespace
}  // namespace halvane
