#pragma once

namespace halvane::test {

// Makes the local time zone of this process UTC, so that time stamps are the same on every
// machine (TZ on both platforms, with the spelling each C runtime reads).
void PinLocalTimeToUtc();

}  // namespace halvane::test
