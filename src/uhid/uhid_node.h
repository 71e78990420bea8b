#pragma once

#include <linux/uhid.h>

#include <memory>
#include <optional>
#include <string>

namespace halvane {

// One kernel HID device made through the uhid character device. Every open of /dev/uhid
// carries at most one device; closing it removes the device, so a program that dies takes
// its devices along.
class UhidNode {
 public:
  // Null, with `error` saying why, when `path` cannot be opened.
  [[nodiscard]] static std::unique_ptr<UhidNode> Open(const std::string& path, std::string& error);
  ~UhidNode();
  UhidNode(const UhidNode&) = delete;
  UhidNode& operator=(const UhidNode&) = delete;

  // Writes one event; false (with errno set) when the kernel refuses it.
  [[nodiscard]] bool Send(const uhid_event& event);
  // Reads one event; nullopt when none is ready or the read fails.
  [[nodiscard]] std::optional<uhid_event> Receive();
  [[nodiscard]] int fd() const { return fd_; }

 private:
  explicit UhidNode(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace halvane
