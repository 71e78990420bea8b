/*
 * TZ is set to UTC, replacing any value, then tzset rereads it.
 */
#include <stdlib.h>
#include <time.h>

#include "time_zone.h"

namespace halvane::test {

void PinLocalTimeToUtc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

}  // namespace halvane::test
