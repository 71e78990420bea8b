/*
 * Converts the UTF-8 path to UTF-16 so _wfopen opens any name whole.
 */
#include <cstdio>

#include "base/wide_text.h"
#include "cli/output_file.h"

namespace halvane::cli {

FILE* OpenOutputStream(const std::string& path) {
  return _wfopen(Utf8ToWide(path).c_str(), L"wb");
}

}  // namespace halvane::cli
