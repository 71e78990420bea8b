#pragma once

#include <hidapi/hidapi.h>

#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace halvane {

struct HidrawInterface {
  std::string path;
  HidDescription description;  // the product string as the first entry of the path has it
};

// hid_enumerate lists a hidraw node once for each of its top-level collections. Folds them into
// one interface per path, in the order the paths first appear, with the collections in their
// listed order (a collection listed twice is kept once).
[[nodiscard]] std::vector<HidrawInterface> MergeCollections(const hid_device_info* list);

}  // namespace halvane
