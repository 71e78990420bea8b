#pragma once

#include <cstddef>
#include <string>

namespace halvane::test {

// A raw firmware image that names its model and version, `size` bytes long.
inline std::string RawFirmware(const std::string& model, const std::string& version, size_t size) {
  std::string image(40, '\x5A');
  image += "DVFWID";
  image += '\x01';
  image += static_cast<char>(model.size());
  image += model;
  image += '\x02';
  image += static_cast<char>(version.size());
  image += version;
  image += '\x00';
  image.resize(size, '\xC3');
  return image;
}

}  // namespace halvane::test
