#include "hid/windows/setup_api_interfaces.h"

#include <cstddef>
#include <memory>
#include <new>

#include "base/wide_text.h"
#include "hid/windows/win32_hid.h"

namespace halvane {

namespace {

// A detail record holds one path; SetupAPI asking for more than this is not a path.
constexpr DWORD kMaxDetailSize = 64 * 1024;
// Failed indexes are skipped, so a set that never reports its end would walk forever.
constexpr DWORD kMaxIndexes = 4096;

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  ~DeviceInfoSet() {
    if (valid())
      ::SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

  [[nodiscard]] bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
  [[nodiscard]] HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

enum class Detail { Path, WalkEnds };

// The interface's path, by SetupAPI's two-call protocol: the size first, then the record.
Detail ReadDevicePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::string& path) {
  DWORD required = 0;
  // Fails by design (no buffer); only `required` matters.
  ::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || required > kMaxDetailSize)
    return Detail::WalkEnds;

  // operator new[] aligns for any fundamental type, so the record's DWORD size field is fine.
  std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[required]());
  if (!buffer)
    return Detail::WalkEnds;
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.get());
  // The size of the fixed part, not of the buffer: SetupAPI checks this to know the layout.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
    return Detail::WalkEnds;

  // Never trust the record to be terminated inside the buffer.
  const size_t capacity =
      (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
  size_t length = 0;
  while (length < capacity && detail->DevicePath[length] != L'\0')
    ++length;
  path = WideToUtf8(std::wstring_view(detail->DevicePath, length));
  return Detail::Path;
}

}  // namespace

std::optional<std::vector<HidInterfaceSlot>> ListHidInterfaces() {
  GUID hidClass;
  ::HidD_GetHidGuid(&hidClass);
  const DeviceInfoSet set(
      ::SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.valid())
    return std::nullopt;

  std::vector<HidInterfaceSlot> slots;
  for (DWORD index = 0; index < kMaxIndexes; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, index, &data)) {
      if (::GetLastError() == ERROR_NO_MORE_ITEMS)
        break;
      slots.push_back(HidInterfaceSlot{false, {}});
      continue;
    }
    std::string path;
    if (ReadDevicePath(set.get(), data, path) == Detail::WalkEnds)
      break;
    slots.push_back(HidInterfaceSlot{true, std::move(path)});
  }
  return slots;
}

}  // namespace halvane
