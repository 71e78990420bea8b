#include <stdlib.h>
#include <time.h>

#include "time_zone.h"

namespace halvane::test {

void PinLocalTimeToUtc() {
  // The Microsoft runtime wants a name and an offset ("UTC" alone it ignores).
  ::_putenv("TZ=UTC0");
  ::_tzset();
}

}  // namespace halvane::test
