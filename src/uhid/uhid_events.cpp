/*
 * Builds the uhid_event records this program writes to /dev/uhid and reads the output reports back
 * out of them. Every builder starts from Blank, a zeroed event with only its type set, so fields
 * it leaves alone are zero. The creation events take the descriptor from UhidReportDescriptor or
 * KeyInterfaceDescriptor and the name and product ID from the SimulatedKeyboard. Input and output
 * reports move between the protocol's ID-first ReportArray and the kernel's form: the raw-HID
 * collection's reports drop or regain their leading ID byte here.
 */
#include "uhid/uhid_events.h"

#include <linux/input.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "uhid/report_descriptors.h"

namespace halvane {
namespace {

template <size_t N>
void CopyText(uint8_t (&field)[N], const std::string& text) {
  // Keeps one byte for the terminator, so a text of N or more bytes is cut to N - 1 and the field
  // is always NUL-terminated.
  const size_t count = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), count);
  field[count] = 0;
}

uhid_event Blank(uint32_t type) {
  uhid_event event;
  std::memset(&event, 0, sizeof event);
  event.type = type;
  return event;
}

}  // namespace

uhid_event MakeCreateEvent(const SimulatedKeyboard& keyboard, SimInterfaceKind interface,
                           const std::string& phys, bool withKeys) {
  uhid_event event = Blank(UHID_CREATE2);
  uhid_create2_req& create = event.u.create2;
  CopyText(create.name, keyboard.ProductString(interface));
  CopyText(create.phys, phys);
  const std::vector<uint8_t> descriptor = UhidReportDescriptor(interface, withKeys);
  // The longest descriptor built here is the keyboard collection followed by the numbered one, 45
  // + 28 = 73 bytes.
  create.rd_size = static_cast<uint16_t>(descriptor.size());
  std::copy(descriptor.begin(), descriptor.end(), create.rd_data);
  create.bus = BUS_USB;
  create.vendor = kSimVendorId;
  create.product = keyboard.ProductId(interface);
  create.version = 0x0100;
  return event;
}

uhid_event MakeKeyInterfaceCreateEvent(const SimulatedKeyboard& keyboard, const std::string& phys) {
  uhid_event event = MakeCreateEvent(keyboard, SimInterfaceKind::Vendor, phys);
  uhid_create2_req& create = event.u.create2;
  const std::vector<uint8_t> descriptor = KeyInterfaceDescriptor();
  // Zeroed first, so no byte of the vendor descriptor that MakeCreateEvent copied in is left past
  // the new rd_size.
  std::memset(create.rd_data, 0, sizeof create.rd_data);
  create.rd_size = static_cast<uint16_t>(descriptor.size());
  std::copy(descriptor.begin(), descriptor.end(), create.rd_data);
  return event;
}

uhid_event MakeDestroyEvent() {
  return Blank(UHID_DESTROY);
}

uhid_event MakeInputEvent(SimInterfaceKind interface, const ReportArray& report) {
  uhid_event event = Blank(UHID_INPUT2);
  // The raw-HID collection numbers no reports, so its byte 0 (the ID slot) is not sent and the
  // size is one less than kReportSize; vendor and bootloader reports go whole, ID first.
  const size_t first = interface == SimInterfaceKind::RawHid ? 1 : 0;
  event.u.input2.size = static_cast<uint16_t>(report.size() - first);
  std::copy(report.begin() + static_cast<ptrdiff_t>(first), report.end(), event.u.input2.data);
  return event;
}

uhid_event MakeKeyEvent(uint8_t key) {
  uhid_event event = Blank(UHID_INPUT2);
  // Laid out as the keyboard collection reads it: ID 0x01, eight modifier bits, one reserved byte,
  // then six key slots, of which only the first holds `key`; 0 leaves every slot empty.
  const uint8_t report[] = {0x01, 0x00, 0x00, key, 0x00, 0x00, 0x00, 0x00, 0x00};
  event.u.input2.size = sizeof report;
  std::copy(std::begin(report), std::end(report), event.u.input2.data);
  return event;
}

std::optional<ReportArray> OutputReportFromEvent(const uhid_event& event,
                                                 SimInterfaceKind interface) {
  // Feature reports and non-output events yield nothing.
  if (event.type != UHID_OUTPUT || event.u.output.rtype != UHID_OUTPUT_REPORT)
    return std::nullopt;
  const size_t size = event.u.output.size;
  if (size == 0 || size > UHID_DATA_MAX)
    return std::nullopt;
  // Zero-initialised, so a write shorter than the form leaves the tail at 0.
  ReportArray report{};
  // The kernel hands over the report number first, 0 for an unnumbered report; a writer that
  // left it out of an unnumbered report gets it put back.
  const size_t first = interface == SimInterfaceKind::RawHid && size == kReportSize - 1 ? 1 : 0;
  // Bytes past the form are padding of a longer write; the firmware reads no further.
  std::copy_n(event.u.output.data, std::min(size, kReportSize - first),
              report.begin() + static_cast<ptrdiff_t>(first));
  return report;
}

std::optional<uhid_event> RefusalOf(const uhid_event& request) {
  if (request.type == UHID_GET_REPORT) {
    uhid_event reply = Blank(UHID_GET_REPORT_REPLY);
    // The reply carries the request's id so the kernel can match it to the waiting request.
    reply.u.get_report_reply.id = request.u.get_report.id;
    reply.u.get_report_reply.err = EIO;
    return reply;
  }
  if (request.type == UHID_SET_REPORT) {
    uhid_event reply = Blank(UHID_SET_REPORT_REPLY);
    reply.u.set_report_reply.id = request.u.set_report.id;
    reply.u.set_report_reply.err = EIO;
    return reply;
  }
  return std::nullopt;
}

}  // namespace halvane
