// A disk backend that passes every request to another one: the base of the
// tests' decorators (a disk that corrupts, tears or fails chosen writes),
// each of which overrides only what it changes.
#pragma once

#include <cstdint>

#include "platform/disk_service.h"

namespace varno::test {

class ForwardingBackend : public DiskBackend {
 public:
  explicit ForwardingBackend(DiskBackend& inner) : inner_(inner) {}

  DiskStatus Read(int drive, int head, int cylinder, int sector, int count,
                  std::uint8_t* buffer) override {
    return inner_.Read(drive, head, cylinder, sector, count, buffer);
  }
  DiskStatus Write(int drive, int head, int cylinder, int sector, int count,
                   const std::uint8_t* buffer) override {
    return inner_.Write(drive, head, cylinder, sector, count, buffer);
  }
  DiskStatus ExtendedWrite(int drive, std::uint64_t lba, int count,
                           const std::uint8_t* buffer) override {
    return inner_.ExtendedWrite(drive, lba, count, buffer);
  }
  void HoldFlushes(bool hold) override { inner_.HoldFlushes(hold); }
  DiskStatus Flush(int drive) override { return inner_.Flush(drive); }
  std::uint64_t MediumSectors() override { return inner_.MediumSectors(); }
  int MediumDescriptor() override { return inner_.MediumDescriptor(); }
  DiskStatus Reset(int drive) override { return inner_.Reset(drive); }
  DriveParameters GetParameters(int drive) override { return inner_.GetParameters(drive); }
  ExtensionsAnswer CheckExtensions(int drive) override { return inner_.CheckExtensions(drive); }
  DiskStatus GetExtendedParameters(int drive, ExtendedParameterBuffer& buffer) override {
    return inner_.GetExtendedParameters(drive, buffer);
  }

 private:
  DiskBackend& inner_;
};

}  // namespace varno::test
