/*
 * POSIX answers: both features exist, and MakeFifo makes a FIFO that only its owner can read and
 * write.
 */
#include <sys/stat.h>

#include "posix_features.h"

namespace halvane::test {

bool FifosExist() {
  return true;
}

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

bool PosixPermissionsExist() {
  return true;
}

}  // namespace halvane::test
