#pragma once

#include <string>

#include "hid/linux/access_retry.h"
#include "hid/linux/raw_hid_device.h"

namespace halvane {

// Opens a hidraw node for reports: one descriptor per direction (the second a dup of the first,
// so both read and write the same open file), plain read(2), write(2) and poll(2) on them, and
// no state of their own besides the descriptor. On failure says why and gives halves that are
// not open.
[[nodiscard]] RawHidDevice OpenHidrawNode(const std::string& path, OpenFailure& failure);

// The halves over a descriptor the caller has opened (any that keeps message boundaries, such
// as a hidraw node or a sequenced-packet socket); both own a descriptor of their own. Not open
// when `fd` is negative or cannot be duplicated; `fd` is closed then.
[[nodiscard]] RawHidDevice HidrawNodeFromDescriptor(int fd);

}  // namespace halvane
