/*
 * Finds which mounts, swap areas and kernel holders sit on a disk or its partitions, matching
 * mounts and swap areas by device number, not by name. DiskUses lists the disk and its partitions
 * first, then reads the mount and swap tables once and compares each device with them. The two
 * parsers work on text alone and open no files. The overload for a descriptor just finds the
 * device number and passes it on.
 */
#include "platform/partition_use.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/kernel_table.h"

namespace varno {

namespace {

// The kernel writes a space, tab, line break or backslash in a path of
// these files as a backslash and three octal digits.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // i + 3 is the index of the last digit, so an escape cut short by the end of the field stays
    // as it is. For \040 the sum is 0 * 64 + 4 * 8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                        (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t begin = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > begin) fields.push_back(line.substr(begin, i - begin));
  }
  return fields;
}

template <typename F>
void ForEachLine(std::string_view text, F f) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    f(text.substr(0, end));
    // The last line may lack its line break; substr with npos has then already passed on all that
    // was left.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The device number of a block-device path, or false.
bool BlockDeviceNumber(const std::string& path, dev_t& dev) {
  // stat follows symbolic links, so a link to a block device gives the number of the device
  // itself.
  struct stat st {};
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
    return false;
  dev = st.st_rdev;
  return true;
}

}  // namespace

std::vector<MountLine> ParseMountInfo(std::string_view text) {
  std::vector<MountLine> mounts;
  ForEachLine(text, [&mounts](std::string_view line) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
    const std::vector<std::string_view> f = Fields(line);
    if (f.size() < 5) return;
    MountLine m;
    const std::string dev(f[2]);
    char colon = 0;
    std::istringstream in(dev);
    if (!(in >> m.major >> colon >> m.minor) || colon != ':') return;
    m.mountPoint = Unescaped(f[4]);
    // The count of optional fields varies, so the "-" has to be searched for, starting behind the
    // mount point. In "36 35 8:1 / /mnt rw - ext4 /dev/sda1 rw" it is field 6, and the source is
    // field 8.
    for (std::size_t i = 5; i + 2 < f.size(); ++i)
      if (f[i] == "-") {
        m.source = Unescaped(f[i + 2]);
        break;
      }
    mounts.push_back(std::move(m));
  });
  return mounts;
}

std::vector<std::string> ParseSwaps(std::string_view text) {
  std::vector<std::string> paths;
  bool header = true;
  ForEachLine(text, [&](std::string_view line) {
    const std::vector<std::string_view> f = Fields(line);
    // The exchange comes before the test for an empty line, so the first line is dropped as the
    // header whatever it holds.
    if (std::exchange(header, false) || f.empty()) return;
    paths.push_back(Unescaped(f[0]));
  });
  return paths;
}

std::vector<PartitionUse> DiskUses(unsigned major, unsigned minor, const std::string& sysfsRoot,
                                   const std::string& procRoot) {
  struct Device {
    int number;
    dev_t dev;
    std::uint64_t start, size;
    std::string sysfsDir;
  };
  std::vector<Device> devices{{0, makedev(major, minor), 0, 0, BlockDeviceDir(major, minor, sysfsRoot)}};
  for (const KernelPartitionNode& node : KernelPartitionNodes(major, minor, sysfsRoot))
    devices.push_back({node.partition.number, makedev(node.major, node.minor), node.partition.start,
                       node.partition.size, node.sysfsDir});

  // Each mount by the device number it reports and by its source's.
  struct Mount {
    dev_t reported, source;
    std::string mountPoint;
  };
  std::vector<Mount> mounts;
  for (MountLine& m : ParseMountInfo(FileText(procRoot + "/self/mountinfo"))) {
    dev_t source = 0;
    // A source such as "tmpfs" is no device path. It gets 0, and the d.dev != 0 test below keeps 0
    // from matching a device.
    if (!BlockDeviceNumber(m.source, source)) source = 0;
    mounts.push_back({makedev(m.major, m.minor), source, std::move(m.mountPoint)});
  }
  const std::vector<std::string> swaps = ParseSwaps(FileText(procRoot + "/swaps"));
  std::vector<PartitionUse> uses;
  for (const Device& d : devices) {
    auto use = [&](PartitionUse::Kind kind, const std::string& user) {
      uses.push_back({d.number, d.start, d.size, kind, user});
    };
    for (const Mount& m : mounts)
      if (d.dev != 0 && (m.reported == d.dev || m.source == d.dev))
        use(PartitionUse::Kind::Mounted, m.mountPoint);
    // A swap file is a regular file, so BlockDeviceNumber turns it down and it adds no use here.
    for (const std::string& path : swaps) {
      dev_t swap = 0;
      if (d.dev != 0 && BlockDeviceNumber(path, swap) && swap == d.dev)
        use(PartitionUse::Kind::Swap, path);
    }
    // With an error code passed in, a holders directory that cannot be opened gives an empty loop
    // instead of an exception.
    std::error_code ec;
    for (const auto& holder : std::filesystem::directory_iterator(d.sysfsDir + "/holders", ec))
      use(PartitionUse::Kind::Holder, holder.path().filename().string());
  }
  return uses;
}

std::vector<PartitionUse> DiskUses(int fd, const std::string& sysfsRoot,
                                   const std::string& procRoot) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  return DiskUses(major(st.st_rdev), minor(st.st_rdev), sysfsRoot, procRoot);
}

}  // namespace varno
