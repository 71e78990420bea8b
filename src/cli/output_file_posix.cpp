/*
 * fopen with "we": write mode, and 'e' opens the descriptor close-on-exec (glibc).
 */
#include <cstdio>

#include "cli/output_file.h"

namespace halvane::cli {

FILE* OpenOutputStream(const std::string& path) {
  return std::fopen(path.c_str(), "we");
}

}  // namespace halvane::cli
