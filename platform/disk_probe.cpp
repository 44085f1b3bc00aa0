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

// One chain at a time, so that a file system is reported whether or not a
// partition table lies beside it.
std::string ProbeChain(int fd, std::size_t size, bool superblocks) {
  blkid_probe probe = blkid_new_probe();
  if (!probe) return "";
  std::string found;
  if (blkid_probe_set_device(probe, fd, 0, static_cast<blkid_loff_t>(size)) == 0) {
    blkid_probe_enable_superblocks(probe, superblocks ? 1 : 0);
    blkid_probe_enable_partitions(probe, superblocks ? 0 : 1);
    if (superblocks) blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
    else blkid_probe_set_partitions_flags(probe, 0);
    if (blkid_do_safeprobe(probe) == 0) found = Value(probe, superblocks ? "TYPE" : "PTTYPE");
  }
  blkid_free_probe(probe);
  return found;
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
    content.partitionTable = ProbeChain(fd, device, false);
    content.fileSystem = ProbeChain(fd, device, true);
    lastBytes.assign(data, data + size);
    lastContent = content;
  }
  close(fd);
  return content;
}

DiskContent ProbeDiskStart(DiskService& disk, int sectorsPerTrack,
                           std::vector<std::uint8_t>* trackOut) {
  if (trackOut) trackOut->clear();
  if (sectorsPerTrack < 1) return {};
  std::vector<std::uint8_t> track(static_cast<std::size_t>(sectorsPerTrack) * kSectorSize);
  if (disk.ReadSectors(kHardDisk, 0, 0, 1, sectorsPerTrack, track.data()) != 0) return {};
  const DiskContent content = ProbeBytes(track.data(), track.size());
  if (trackOut) *trackOut = std::move(track);
  return content;
}

std::string FileSystemStatusLine(const DiskContent& content) {
  if (!content.FileSystemOnly()) return "";
  return "■ Die Platte enthält ein Dateisystem (" + content.fileSystem +
         ") und keine Partitionstabelle." + LineBreak;
}

}  // namespace varno
