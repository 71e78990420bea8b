// The XDG rules of UserConfigDirectory, through the environment it reads.
#include <stdlib.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/program_folders.h"

namespace halvane {
namespace {

// Restores one environment variable when the test ends.
class ScopedEnv {
 public:
  // Saves the current value before changing it; a null `value` unsets the variable instead of
  // setting it to an empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* v = getenv(name))
      old_ = v;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back what the constructor found. A variable that was absent is unset again, so later
  // tests see the original environment.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would run the restore twice, and the second run could overwrite a value that a later
  // ScopedEnv had already restored.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty means the variable was absent, which is distinct from a variable that was set to "".
  std::optional<std::string> old_;
};

struct XdgCase {
  const char* name;
  const char* xdgConfigHome;  // null: unset
  const char* home;
  const char* expected;
};

class UserConfigDirectoryPosixTest : public testing::TestWithParam<XdgCase> {};

TEST_P(UserConfigDirectoryPosixTest, FollowsTheXdgRules) {
  ScopedEnv xdg("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
  ScopedEnv home("HOME", GetParam().home);
  EXPECT_EQ(UserConfigDirectory(), GetParam().expected);
}

// The rows show an absolute XDG_CONFIG_HOME is used even when HOME is empty, and its trailing
// slash is not doubled. A relative or empty one falls back to HOME plus ".config/".
INSTANTIATE_TEST_SUITE_P(
    Environments, UserConfigDirectoryPosixTest,
    testing::Values(XdgCase{"XdgConfigHome", "/xdg", "/home/u", "/xdg/"},
                    XdgCase{"XdgWithSlash", "/xdg/", "", "/xdg/"},
                    XdgCase{"RelativeXdgIgnored", "cfg", "/home/u", "/home/u/.config/"},
                    XdgCase{"EmptyXdgIgnored", "", "/home/u", "/home/u/.config/"},
                    XdgCase{"HomeDefault", nullptr, "/home/u", "/home/u/.config/"}),
    [](const testing::TestParamInfo<XdgCase>& info) { return std::string(info.param.name); });

// With both variables unset, the folder comes from the account's home, which differs from machine
// to machine, so only its shape is checked.
TEST(UserConfigDirectoryPosixTest, UsesTheAccountHomeWhenHomeIsUnset) {
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  const std::string dir = UserConfigDirectory();
  EXPECT_TRUE(dir.starts_with("/")) << dir;
  EXPECT_TRUE(dir.ends_with("/.config/")) << dir;
}

}  // namespace
}  // namespace halvane
