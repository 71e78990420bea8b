// What Explorer shows of halvane-flash.exe: its version record, icon and manifest.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/project_version.h"
#include "base/wide_text.h"
#include "flash_process.h"

namespace halvane::test {
namespace {

std::wstring VersionText(const std::vector<uint8_t>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // Only the 040904B0 string table is read. A value that is missing there, or has zero length,
  // gives an empty string.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (::VerQueryValueW(info.data(), key.c_str(), &value, &length) == 0 || length == 0)
    return {};
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(FlashResourcesTest, TheProgramHasItsVersionIconAndManifest) {
  const std::wstring path = Utf8ToWide(FlashProgramPath());
  DWORD unused = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
  ASSERT_GT(size, 0u) << FlashProgramPath();
  std::vector<uint8_t> info(size);
  ASSERT_NE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()), 0);
  EXPECT_EQ(VersionText(info, L"ProductName"), L"Halvane Firmware Updater");
  EXPECT_EQ(VersionText(info, L"OriginalFilename"), L"halvane-flash.exe");
  // The record's product version carries a fourth part, 0, after the project version.
  EXPECT_EQ(WideToUtf8(VersionText(info, L"ProductVersion")), std::string(ProjectVersion()) + ".0");

  // The file is loaded as data only, so its resources can be looked up without running any of the
  // program's code.
  const HMODULE module = ::LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Both the icon group and the manifest are expected under resource ID 1.
  EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST), nullptr);
  ::FreeLibrary(module);
}

}  // namespace
}  // namespace halvane::test
