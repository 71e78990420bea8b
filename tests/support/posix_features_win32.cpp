/*
 * Windows answers: neither feature exists, and MakeFifo always fails.
 */
#include "posix_features.h"

namespace halvane::test {

bool FifosExist() {
  return false;
}

bool MakeFifo(const std::string&) {
  return false;
}

bool PosixPermissionsExist() {
  return false;
}

}  // namespace halvane::test
