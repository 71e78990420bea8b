#pragma once

namespace halvane {

// Results of device operations; anything but Ok is a failure. The numbers are those the
// original program's traces show, so they stay.
enum class DeviceResult : int {
  Ok = 0,
  Timeout = 2,         // the write or the read did not complete within its limit
  IoFailed = 3,        // the transfer failed or could not start (a device gone included)
  Rejected = 6,        // the device refused the request (its status byte)
  VerifyFailed = 9,    // the device found the image's check values wrong
  BlockMismatch = 10,  // the reply to a block write echoed another block
  BadReply = 11,       // a reply that is not one to this request
};

}  // namespace halvane
