#include "hid/windows/usb_port.h"

// windows.h before the configuration manager's header, which uses its types.
#include "hid/windows/win32_hid.h"

#include <cfgmgr32.h>

#include <vector>

namespace halvane {

namespace {

// Neither an instance ID nor a location path comes near this; a longer answer is no answer.
constexpr ULONG kMaxChars = 4096;

class ConfigManagerTree final : public DeviceTree {
 public:
  std::optional<Node> NodeOfInterface(const std::wstring& path) override {
    const HDEVINFO set = ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
      return std::nullopt;
    std::optional<Node> node;
    SP_DEVICE_INTERFACE_DATA record{};
    record.cbSize = sizeof record;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The detail call fails for want of a buffer for the path, which is not needed here; the
    // device record is filled in all the same.
    if (::SetupDiOpenDeviceInterfaceW(set, path.c_str(), 0, &record)) {
      ::SetupDiGetDeviceInterfaceDetailW(set, &record, nullptr, 0, nullptr, &device);
      if (device.DevInst != 0)
        node = device.DevInst;
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return node;
  }

  std::optional<Node> Parent(Node node) override {
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
      return std::nullopt;
    return parent;
  }

  std::wstring InstanceId(Node node) override {
    ULONG length = 0;
    if (::CM_Get_Device_ID_Size(&length, node, 0) != CR_SUCCESS || length == 0 ||
        length > kMaxChars) {
      return {};
    }
    std::vector<wchar_t> id(length + 1, L'\0');
    if (::CM_Get_Device_IDW(node, id.data(), static_cast<ULONG>(id.size()), 0) != CR_SUCCESS)
      return {};
    id.back() = L'\0';
    return id.data();
  }

  std::wstring LocationPath(Node node) override {
    ULONG bytes = 0;
    ULONG type = 0;
    // Asked for its size first; a multi-string, of which the first is the full path.
    ::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, &type, nullptr, &bytes, 0);
    if (bytes == 0 || bytes > kMaxChars * sizeof(wchar_t))
      return {};
    std::vector<wchar_t> paths(bytes / sizeof(wchar_t) + 2, L'\0');
    ULONG size = bytes;
    if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, &type, paths.data(), &size,
                                            0) != CR_SUCCESS ||
        type != REG_MULTI_SZ) {
      return {};
    }
    paths[paths.size() - 1] = L'\0';
    return paths.data();
  }
};

}  // namespace

std::unique_ptr<DeviceTree> MakeConfigManagerTree() {
  return std::make_unique<ConfigManagerTree>();
}

}  // namespace halvane
