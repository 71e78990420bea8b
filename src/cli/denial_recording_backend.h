#pragma once

#include <memory>

#include "hid/hid_backend.h"

namespace halvane::cli {

// Passes everything to the real backend and remembers whether any open for reports was refused
// for lack of permission. The manager opens only interfaces that matched the maker's table, so
// such a refusal means a Halvane interface is there but out of reach. The backend itself only
// knows about its last open, and a refused interface followed by one that opened must still
// produce the udev hint.
class DenialRecordingBackend final : public HidBackend {
 public:
  explicit DenialRecordingBackend(std::unique_ptr<HidBackend> inner) : inner_(std::move(inner)) {}

  [[nodiscard]] bool AnyOpenDenied() const { return anyDenied_; }

  [[nodiscard]] bool StartNotifications() override { return inner_->StartNotifications(); }
  void StopNotifications() override { inner_->StopNotifications(); }
  [[nodiscard]] WaitHandle EventHandle() const override { return inner_->EventHandle(); }
  [[nodiscard]] std::vector<HidEvent> ReadEvents() override { return inner_->ReadEvents(); }
  [[nodiscard]] std::optional<std::vector<HidInterfaceSlot>> ListInterfaces() override {
    return inner_->ListInterfaces();
  }
  [[nodiscard]] std::optional<HidDescription> Describe(const std::string& path) override {
    return inner_->Describe(path);
  }
  [[nodiscard]] std::shared_ptr<HidConnection> Open(const std::string& path) override;
  [[nodiscard]] std::string PortOf(const std::string& path) override {
    return inner_->PortOf(path);
  }
  [[nodiscard]] uint64_t RegisterHandleNotification(const HidConnection& connection) override {
    return inner_->RegisterHandleNotification(connection);
  }
  void UnregisterHandleNotification(uint64_t registration) override {
    inner_->UnregisterHandleNotification(registration);
  }
  [[nodiscard]] bool LastOpenDeniedAccess() const override {
    return inner_->LastOpenDeniedAccess();
  }

 private:
  std::unique_ptr<HidBackend> inner_;
  bool anyDenied_ = false;
};

}  // namespace halvane::cli
