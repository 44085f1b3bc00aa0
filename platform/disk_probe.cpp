#include "platform/disk_probe.h"

#include <blkid/blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/markup.h"

namespace varno {

namespace {

constexpr std::size_t kMinimumProbeSize = 1 << 20;

// The value of one tag of the last probe, or "".
std::string Value(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  if (blkid_probe_lookup_value(probe, name, &data, nullptr) != 0 || !data) return "";
  return data;
}

// Every signature of the chain, one probe step each (as for an ambivalent
// result, which the safe probe does not name), joined by ", ".
std::string AllOfChain(int fd, blkid_loff_t size, bool superblocks) {
  blkid_probe probe = blkid_new_probe();
  if (!probe) return "";
  std::string found;
  if (blkid_probe_set_device(probe, fd, 0, size) == 0) {
    blkid_probe_enable_superblocks(probe, superblocks ? 1 : 0);
    blkid_probe_enable_partitions(probe, superblocks ? 0 : 1);
    if (superblocks) blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
    while (blkid_do_probe(probe) == 0) {
      const std::string type = Value(probe, superblocks ? "TYPE" : "PTTYPE");
      if (!type.empty() && found.find(type) == std::string::npos)
        found += (found.empty() ? "" : ", ") + type;
    }
  }
  blkid_free_probe(probe);
  return found;
}

// One chain at a time, so that a file system is reported whether or not a
// partition table lies beside it: its type (and, for superblocks, their
// usage) into content.
void ProbeChain(int fd, blkid_loff_t size, bool superblocks, DiskContent& content) {
  blkid_probe probe = blkid_new_probe();
  if (!probe) return;
  int rc = 1;
  if (blkid_probe_set_device(probe, fd, 0, size) == 0) {
    blkid_probe_enable_superblocks(probe, superblocks ? 1 : 0);
    blkid_probe_enable_partitions(probe, superblocks ? 0 : 1);
    if (superblocks) blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
    else blkid_probe_set_partitions_flags(probe, 0);
    rc = blkid_do_safeprobe(probe);
    if (rc == 0 && superblocks) {
      content.fileSystem = Value(probe, "TYPE");
      content.usage = Value(probe, "USAGE");
    } else if (rc == 0) {
      content.partitionTable = Value(probe, "PTTYPE");
    }
  }
  blkid_free_probe(probe);
  // Two or more signatures that exclude each other: all of them named,
  // none taken for the disk's content.
  if (rc == -2) (superblocks ? content.fileSystem : content.partitionTable) =
      AllOfChain(fd, size, superblocks);
}

DiskContent ProbeDescriptor(int fd, std::uint64_t bytes) {
  DiskContent content;
  const auto size = static_cast<blkid_loff_t>(bytes);
  ProbeChain(fd, size, false, content);
  ProbeChain(fd, size, true, content);
  return content;
}

}  // namespace

DiskContent ProbeBytes(const std::uint8_t* data, std::size_t size) {
  DiskContent content;
  if (size == 0) return content;
  // The same bytes give the same answer: a track probed already (the window
  // read anew over a track that did not change) is not handed to libblkid
  // twice.
  static std::vector<std::uint8_t> lastBytes;
  static DiskContent lastContent;
  if (lastBytes.size() == size && std::equal(lastBytes.begin(), lastBytes.end(), data))
    return lastContent;
  // libblkid reads from a descriptor: the bytes go into an anonymous file.
  const int fd = memfd_create("varno-probe", MFD_CLOEXEC);
  if (fd < 0) return content;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Some probers want a device of a least size (swap: several pages); the
  // rest of the disk reads as zeros to them.
  const std::size_t device = std::max(size, kMinimumProbeSize);
  if (done == size && ftruncate(fd, static_cast<off_t>(device)) == 0) {
    content = ProbeDescriptor(fd, device);
    lastBytes.assign(data, data + size);
    lastContent = content;
  }
  close(fd);
  return content;
}

DiskContent ProbeMedium(int fd, std::uint64_t bytes) {
  if (fd < 0 || bytes == 0) return {};
  return ProbeDescriptor(fd, bytes);
}

DiskContent ProbeDiskStart(DiskService& disk, int sectorsPerTrack,
                           std::vector<std::uint8_t>* trackOut) {
  if (trackOut) trackOut->clear();
  if (sectorsPerTrack < 1) return {};
  std::vector<std::uint8_t> track(static_cast<std::size_t>(sectorsPerTrack) * kSectorSize);
  if (disk.ReadSectors(kHardDisk, 0, 0, 1, sectorsPerTrack, track.data()) != 0) return {};
  DiskBackend& medium = disk.backend();
  const int fd = medium.MediumDescriptor();
  const DiskContent content = fd >= 0 ? ProbeMedium(fd, medium.MediumSectors() * kSectorSize)
                                      : ProbeBytes(track.data(), track.size());
  if (trackOut) *trackOut = std::move(track);
  return content;
}

std::string ContentNoun(const DiskContent& content) {
  std::string noun = "ein Dateisystem";
  if (content.fileSystem.find(',') != std::string::npos) noun = "mehrere Signaturen";
  else if (content.usage == "raid") noun = "ein RAID- oder LVM-Volume";
  else if (content.usage == "crypto") noun = "ein verschlüsseltes Volume";
  else if (content.usage == "other") noun = "eine Signatur";
  return noun + " (" + content.fileSystem + ")";
}

std::string FileSystemStatusLine(const DiskContent& content) {
  if (!content.FileSystemOnly()) return "";
  return "■ Die Platte enthält " + ContentNoun(content) + " und keine Partitionstabelle." +
         LineBreak;
}

}  // namespace varno
