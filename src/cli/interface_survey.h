#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace halvane::cli {

// Every HID interface on the machine, the maker's or not, as far as this user can see it: what
// someone whose keyboard is not found sends along with the question.
struct SurveyedInterface {
  std::string path;
  std::optional<HidDescription> description;  // nullopt: its attributes could not be read
  bool opens = false;                         // it could be opened for reports
  bool denied = false;                        // the open was refused for lack of permission
};

// Walks the backend's interfaces, describes each and tries to open it (closing it again at
// once). nullopt when the interfaces cannot be listed at all.
[[nodiscard]] std::optional<std::vector<SurveyedInterface>> SurveyInterfaces(HidBackend& backend);

// One line per interface, columns aligned: path, vendor:product, usage page:usage of each
// collection, whether it opens.
[[nodiscard]] std::vector<std::string> FormatSurvey(const std::vector<SurveyedInterface>& rows);

// One JSON object for an interface.
[[nodiscard]] std::string SurveyJson(const SurveyedInterface& row);

}  // namespace halvane::cli
