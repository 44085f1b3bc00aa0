// The fault matrix: every operation that writes the disk (or, for the
// backup, the floppy) is run once without a fault and then once for each
// write request and each flush it made, with that one failing: a BIOS status,
// a short write (the first half of the bytes reach the disk, then the
// request fails) and a failed flush (the data are stored, the status says
// no), each once (the retry works) and for good. The backup's faults hit
// the floppy instead: a failing write, close or rename, and on a FAT image a
// full image and copies that mcopy reported written but that do not read
// back (an empty cluster chain, a changed byte). Every run is judged against
// the fault-free run:
//
//   - no sector holds anything but its old or its new content, except the
//     sector a short write tore;
//   - nothing is written after the failing request, and no byte outside the
//     operation's own sectors changes;
//   - success is reported only when the disk holds the whole result;
//   - no good backup is lost: the original boot code stays in sector 1, in
//     sector 2 behind a boot manager, or in a floppy copy of the right
//     length, and an old floppy copy survives a backup that failed.
//
// One table is printed: operation x failing write -> sectors 1 to 17
// afterwards (b = old content, a = new content, . = the same in both,
// x = other), what the track would boot, what the program reported, and the
// verdict. A bad cell fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/partition_ops.h"
#include "base/markup.h"
#include "dialogs/fatal.h"
#include "dialogs/services.h"
#include "dialogs/track_writer.h"
#include "dialogs/users.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "trackops/backup.h"
#include "trackops/track_plans.h"
#include "trackops/removal.h"
#include "install_rig.h"
#include "operation_steps.h"
#include "program_rig.h"

namespace varno::test {
namespace {

namespace bm = bootmgr;

constexpr int kHeads = 4, kCylinders = 300;
constexpr int kTrack = static_cast<int>(bm::kBootTrackSectors);

// Passes every call to the fake disk; a write that the fake disk failed as
// request `tearRequest` leaves the first half of its bytes on the disk, as a
// short write followed by an error does.
class TearingDisk final : public ForwardingBackend {
 public:
  explicit TearingDisk(FakeDisk& disk) : ForwardingBackend(disk), disk_(disk) {}
  int tearRequest = 0;
  std::set<std::uint64_t> torn;  // sectors that got part of their new bytes
  // Reads of sector 1 so far; at read number raceAtRead another program
  // changes sector 1 (entry 4) just before the read is served.
  int sector1Reads = 0, raceAtRead = 0;

  DiskStatus Read(int drive, int head, int cylinder, int sector, int count,
                  std::uint8_t* buffer) override {
    if (drive == kHardDisk && head == 0 && cylinder == 0 && sector == 1 &&
        ++sector1Reads == raceAtRead)
      AnotherProgramWrites(disk_.Sector(0));
    return ForwardingBackend::Read(drive, head, cylinder, sector, count, buffer);
  }
  // What the other program does: a new entry 4, or another type in it.
  static void AnotherProgramWrites(std::uint8_t* sector1) {
    const bm::SectorView table(sector1);
    if (table.InUse(3)) {
      table.SetType(3, static_cast<std::uint8_t>(table.Type(3) ^ 0x01));
    } else {
      table.SetType(3, 0x83);
      table.SetStartLba(3, 9000);
      table.SetSectorCount(3, 100);
    }
  }

  DiskStatus Write(int drive, int head, int cylinder, int sector, int count,
                   const std::uint8_t* buffer) override {
    return Torn(ForwardingBackend::Write(drive, head, cylinder, sector, count, buffer), drive,
                count, buffer);
  }
  DiskStatus ExtendedWrite(int drive, std::uint64_t lba, int count,
                           const std::uint8_t* buffer) override {
    return Torn(ForwardingBackend::ExtendedWrite(drive, lba, count, buffer), drive, count, buffer);
  }

 private:
  // After the fake disk failed the request to tear: its first half stored.
  DiskStatus Torn(DiskStatus s, int drive, int count, const std::uint8_t* buffer) {
    const FakeDisk::Transfer& t = disk_.log.back();
    if (s != 0 && tearRequest != 0 && t.request == tearRequest && drive == kHardDisk &&
        t.lba + count <= disk_.totalSectors) {
      const std::size_t half = static_cast<std::size_t>(count) * kSectorSize / 2;
      for (std::size_t i = 0; i < half; ++i) disk_.Sector(t.lba + i / kSectorSize)[i % kSectorSize] = buffer[i];
      if (half % kSectorSize != 0) torn.insert(t.lba + half / kSectorSize);
    }
    return s;
  }
  FakeDisk& disk_;
};

// The disk (sectors 0 .. 2 * SectorsPerTrack + 1) and the files of drive A:,
// a directory or a FAT floppy image made with mformat.
struct DiskState {
  int sectorsPerTrack = 0;
  std::vector<Bytes> sectors;
  std::map<std::string, Bytes> floppy;
  bool floppyImage = false;
};

struct Rig : ProgramRig<FirstButtonUi, RecordingMachine, TearingDisk>, FloppyDriveA {
  explicit Rig(const DiskState& s) : ProgramRig(FakeDisk(kCylinders, kHeads, s.sectorsPerTrack)) {
    for (std::size_t lba = 0; lba < s.sectors.size(); ++lba) disk.SetSector(lba, s.sectors[lba]);
    image = s.floppyImage;
    if (image) {
      MakeFloppyImage(floppyPath());
      for (const auto& [name, bytes] : s.floppy) PutImageFile(floppyPath(), name, bytes);
    } else {
      std::filesystem::create_directory(floppyPath());
      for (const auto& [name, bytes] : s.floppy) WriteHostFile(floppyPath() + "/" + name, bytes);
    }
    app.services.floppy = OpenDriveA();
  }
  ~Rig() { CloseNotice(ui); }

  DiskState State(int sectorsPerTrack, std::size_t count) const {
    DiskState s;
    s.sectorsPerTrack = sectorsPerTrack;
    for (std::size_t lba = 0; lba < count; ++lba) s.sectors.push_back(disk.SectorCopy(lba));
    s.floppyImage = image;
    if (image) {
      for (const std::string& name : ImageListing(floppyPath()))
        s.floppy[name] = ImageFile(floppyPath(), name);
    } else {
      for (auto& e : std::filesystem::directory_iterator(floppyPath()))
        s.floppy[e.path().filename().string()] = ReadHostFile(e.path().string());
    }
    return s;
  }

  TearingDisk& tearing = layer;
  bool image = false;
};

// --- the disks the operations start from ----------------------------------

// The rig's track: a pattern per sector, two partitions behind the track (or
// the first one at firstStart), a sector of C3h behind the track.
DiskState PlainTrack(int sectorsPerTrack, std::uint32_t firstStart = 0) {
  DiskState s;
  s.sectorsPerTrack = sectorsPerTrack;
  const std::size_t count = 2 * static_cast<std::size_t>(sectorsPerTrack) + 2;
  for (std::size_t lba = 0; lba < count; ++lba)
    s.sectors.push_back(lba < static_cast<std::size_t>(sectorsPerTrack)
                            ? TrackPattern(static_cast<int>(lba) + 1)
                            : Bytes(kSectorSize, 0xC3));
  std::uint8_t* mbr = s.sectors[0].data();
  std::fill(mbr + bm::kMbrPartitionTable, mbr + bm::kMbrBootSignature, 0);
  const std::uint32_t start = firstStart != 0 ? firstStart : sectorsPerTrack;
  PutEntry(mbr, 1, 0x80, 0x07, start, 4000);
  PutEntry(mbr, 2, 0x00, 0x83, start + 4000, 8000);
  PutSignature(mbr);
  return s;
}

// A disk fresh from partitioning: nothing behind sector 1 in the track.
DiskState FreshTrack(int sectorsPerTrack) {
  DiskState s = PlainTrack(sectorsPerTrack);
  for (int d = 2; d <= sectorsPerTrack; ++d) s.sectors[d - 1] = Bytes(kSectorSize, 0);
  return s;
}

// The plain track with the boot manager installed by the program (the
// floppy copy made on the way), then entry 1 hidden as the boot menu does.
DiskState Installed(int sectorsPerTrack, std::uint32_t firstStart = 0) {
  const DiskState plain = PlainTrack(sectorsPerTrack, firstStart);
  Rig r(plain);
  PrepareMainWindow(r.app);
  InstallFromMainWindow(r.app);
  DiskState s = r.State(sectorsPerTrack, plain.sectors.size());
  const bm::SectorView sector1(s.sectors[0].data());
  sector1.SetType(0, 0x17);
  sector1.SetEntryName(0, "SYSTEM");
  return s;
}

// The plain track with an older good copy of it on the floppy.
DiskState PlainWithOldCopy(int sectorsPerTrack) {
  DiskState s = PlainTrack(sectorsPerTrack);
  Bytes old;
  for (int d = 1; d <= sectorsPerTrack; ++d) {
    Bytes sector = s.sectors[d - 1];
    sector[0] ^= 0x5A;  // not the track of today, but a copy of the right length
    old.insert(old.end(), sector.begin(), sector.end());
  }
  s.floppy[kBackupFileName] = old;
  return s;
}

// The same on a FAT floppy image.
DiskState OnImage(DiskState s) {
  s.floppyImage = true;
  return s;
}

// --- faults -----------------------------------------------------------------

enum class Kind {
  None,
  StatusOnce, StatusAlways, ShortOnce, ShortAlways, FlushOnce, FlushAlways,
  FloppyAppend, FloppyFinish, FloppyReplace, FloppyReplaceLosesOld,
  // On a FAT image, with mtools: the image filled up before the run; a copy
  // that mcopy reported written but that has an empty cluster chain, or one
  // changed byte in its first cluster.
  ImageFull, ImageEmptyChain, ImageChangedByte,
};

const char* KindName(Kind k) {
  switch (k) {
    case Kind::None: return "none";
    case Kind::StatusOnce: return "status 80h once";
    case Kind::StatusAlways: return "status 80h always";
    case Kind::ShortOnce: return "short write once";
    case Kind::ShortAlways: return "short write always";
    case Kind::FlushOnce: return "flush fails once";
    case Kind::FlushAlways: return "flush fails always";
    case Kind::FloppyAppend: return "floppy write";
    case Kind::FloppyFinish: return "floppy close";
    case Kind::FloppyReplace: return "floppy rename";
    case Kind::FloppyReplaceLosesOld: return "floppy rename, old gone";
    case Kind::ImageFull: return "image full (mcopy fails)";
    case Kind::ImageEmptyChain: return "mcopy ok, empty chain";
    case Kind::ImageChangedByte: return "mcopy ok, a byte differs";
  }
  return "?";
}

bool Permanent(Kind k) {
  return k == Kind::StatusAlways || k == Kind::ShortAlways || k == Kind::FlushAlways;
}
bool OnDisk(Kind k) { return k >= Kind::StatusOnce && k <= Kind::FlushAlways; }

struct Fault {
  Kind kind = Kind::None;
  int k = 0;  // write request, flush or floppy append (1-based)
};

// The bytes free on the floppy image, as mdir counts them.
long ImageFreeBytes(const std::string& image) {
  std::string out;
  RunProcess({"mdir", "-i", image, "::"}, &out, nullptr);
  const std::size_t at = out.find(" bytes free");
  long free = 0, scale = 1;
  for (std::size_t i = at; i-- > 0 && (std::isdigit(static_cast<unsigned char>(out[i])) || out[i] == ' ');)
    if (out[i] != ' ') {
      free += (out[i] - '0') * scale;
      scale *= 10;
    }
  return free;
}

void Place(Rig& r, const Fault& f) {
  switch (f.kind) {
    case Kind::None: break;
    case Kind::StatusOnce:
    case Kind::StatusAlways:
      r.disk.failWriteRequest[f.k] = {kStatusTimeout, Permanent(f.kind)};
      break;
    case Kind::ShortOnce:
    case Kind::ShortAlways:
      r.disk.failWriteRequest[f.k] = {kStatusIoError, Permanent(f.kind)};
      r.tearing.tearRequest = f.k;
      break;
    case Kind::FlushOnce:
    case Kind::FlushAlways:
      r.disk.failFlush[f.k] = {kStatusIoError, Permanent(f.kind)};
      break;
    case Kind::FloppyAppend: r.faulty->failAppend = f.k; break;
    case Kind::FloppyFinish: r.faulty->failFinish = true; break;
    case Kind::FloppyReplace: r.faulty->failReplace = true; break;
    case Kind::FloppyReplaceLosesOld: r.faulty->replaceLosesTarget = true; break;
    case Kind::ImageFull: {
      // Room for half of the new copy.
      const long fill = ImageFreeBytes(r.floppyPath()) - r.disk.geometry.SectorsPerTrack * 256;
      PutImageFile(r.floppyPath(), "FILL", Bytes(static_cast<std::size_t>(fill), 0xF1));
      break;
    }
    case Kind::ImageEmptyChain:
    case Kind::ImageChangedByte: {
      const std::string image = r.floppyPath();
      const bool chain = f.kind == Kind::ImageEmptyChain;
      r.faulty->afterFinish = [image, chain](const std::string& name) {
        SpoilImageFile(image, name, chain);
      };
      break;
    }
  }
}

// --- the operations ---------------------------------------------------------

struct Operation {
  std::string name;
  std::function<DiskState()> start;
  // Runs the operation as the user does; returns the end code (-1000: it
  // returned to the main window).
  std::function<int(Rig&)> run;
  // The message that reports success; empty: ending with code 0 does;
  // kReturns: coming back to the main window does.
  std::string success;
  // The disk sectors (LBA) the operation may change, from the disk before
  // and after the fault-free run.
  std::function<std::set<std::uint64_t>(const DiskState&, const DiskState&)> target;
  bool floppyFaults = false;  // the faults hit the floppy, not the disk
  bool needsBackup = false;   // nothing may reach the disk before a complete floppy copy
};

const std::string kInstalled = "Installation ist vollständig.";
const std::string kRemoved = "Fertig! Der Bootmanager wurde von der Platte entfernt.";
const std::string kReturns = "(back in the main window)";

std::set<std::uint64_t> Range(std::uint64_t first, std::uint64_t count) {
  std::set<std::uint64_t> s;
  for (std::uint64_t i = 0; i < count; ++i) s.insert(first + i);
  return s;
}

// The track without the sectors that lie inside a partition of the table.
std::set<std::uint64_t> TrackOutsidePartitions(const DiskState& s, const DiskState&) {
  std::set<std::uint64_t> t;
  const bm::ConstSectorView table(s.sectors[0].data());
  for (int lba = 0; lba < s.sectorsPerTrack; ++lba) {
    bool inside = false;
    for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
      if (table.InUse(i) && lba >= static_cast<std::int64_t>(table.StartLba(i)) &&
          lba < std::int64_t{table.StartLba(i)} + table.SectorCount(i))
        inside = true;
    if (!inside) t.insert(lba);
  }
  return t;
}

std::vector<Operation> Operations() {
  auto install = [](Rig& r) { return ClickButton(r.app, kInstallButton); };
  auto fastInstall = [](Rig& r) { return FastInstall(r.app); };
  auto fromFloppy = [](Rig& r) { return RemoveFromTheFloppy(r.app, r.ui); };
  auto fromMbrCopy = [](Rig& r) { return RemoveFromTheMbrCopy(r.app, r.ui); };
  auto track = [](const DiskState&, const DiskState&) { return Range(0, kTrack); };
  auto sector1 = [](const DiskState&, const DiskState&) { return Range(0, 1); };
  // Sector 1 and the first sector of the partition the run added.
  auto created = [](const DiskState& before, const DiskState& after) {
    std::set<std::uint64_t> t = {0};
    const bm::ConstSectorView old(before.sectors[0].data()), now(after.sectors[0].data());
    for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
      if (now.InUse(i) && !old.InUse(i)) t.insert(now.StartLba(i));
    return t;
  };
  auto on = [](int k, int button) { return [=](Rig& r) { return OnRow(r.app, k, button); }; };
  auto create = [](Rig& r) { return CreateInTheFirstFreeArea(r.app, r.ui); };
  auto configure = [](Rig& r) { return SaveAConfiguration(r.app, r.ui); };
  auto addUser = [](Rig& r) { return SaveAUser(r.app, r.ui); };
  auto hiddenFirst = [] {
    DiskState s = PlainTrack(17);
    bm::SectorView(s.sectors[0].data()).SetType(0, 0x17);
    return s;
  };
  return {
      {"install", [] { return PlainTrack(17); }, install, kInstalled, track, false, true},
      {"install 63", [] { return PlainTrack(63); }, install, kInstalled, track, false, true},
      {"/FASTINST", [] { return FreshTrack(17); }, fastInstall, "", track},
      {"/FASTINST again", [] { return Installed(17); }, fastInstall, "", track},
      {"floppy backup", [] { return PlainWithOldCopy(17); }, install, kInstalled, track, true,
       true},
      {"backup to image", [] { return OnImage(PlainTrack(17)); }, install, kInstalled, track,
       true, true},
      {"backup over image", [] { return OnImage(PlainWithOldCopy(17)); }, install, kInstalled,
       track, true, true},
      {"restore floppy", [] { return Installed(17); }, fromFloppy, kRemoved,
       TrackOutsidePartitions},
      {"restore floppy 63", [] { return Installed(63); }, fromFloppy, kRemoved,
       TrackOutsidePartitions},
      {"restore fl. part@40", [] { return Installed(63, 40); }, fromFloppy, kRemoved,
       TrackOutsidePartitions},
      {"restore MBR copy", [] { return Installed(17); }, fromMbrCopy, kRemoved, sector1},
      {"configuration save", [] { return Installed(17); }, configure, kReturns, sector1},
      {"user save", [] { return Installed(17); }, addUser, kReturns, sector1},
      {"create", [] { return PlainTrack(17); }, create, kReturns, created},
      {"delete", [] { return PlainTrack(17); }, on(2, 1), kReturns, sector1},
      {"activate", [] { return PlainTrack(17); }, on(2, 2), kReturns, sector1},
      {"hide", [] { return PlainTrack(17); }, on(1, 11), kReturns, sector1},
      {"unhide", hiddenFirst, on(1, 12), kReturns, sector1},
      {"unhide (manager)", [] { return Installed(17); }, on(1, 12), kReturns, sector1},
      {"move up", [] { return PlainTrack(17); }, on(2, 9), kReturns, sector1},
      {"move down", [] { return PlainTrack(17); }, on(1, 10), kReturns, sector1},
  };
}

// --- one run and its judgement ----------------------------------------------

struct Run {
  DiskState state;
  int code = -1000;
  std::vector<std::string> messages;
  int writeRequests = 0, flushes = 0, appends = 0;
  // Golden run: the sectors of each write request (its first attempt).
  std::map<int, std::pair<std::uint64_t, int>> requests;
  std::set<std::uint64_t> torn;
  std::set<std::uint64_t> written;  // every sector a stored write reached
};

Run Execute(const Operation& op, const DiskState& start, const Fault& fault) {
  Rig r(start);
  Place(r, fault);
  Run out;
  out.code = op.run(r);
  out.state = r.State(start.sectorsPerTrack, start.sectors.size());
  for (const ShownMessage& m : r.ui.messages) out.messages.push_back(m.text);
  out.writeRequests = r.disk.writeRequests;
  out.flushes = r.disk.flushes;
  out.appends = r.faulty->appends;
  for (const FakeDisk::Transfer& t : r.disk.log) {
    if (!t.write) continue;
    const std::uint64_t first = t.lba;
    if (!t.retry && !out.requests.count(t.request)) out.requests[t.request] = {first, t.count};
    if (t.ok)
      for (int i = 0; i < t.count; ++i) out.written.insert(first + i);
  }
  for (const auto& [k, range] : out.requests)
    if (r.tearing.tearRequest == k)
      for (int i = 0; i < range.second; ++i) out.written.insert(range.first + i);
  out.torn = r.tearing.torn;
  return out;
}

bool Reported(const Run& run, const std::string& text) {
  return std::find(run.messages.begin(), run.messages.end(), text) != run.messages.end();
}

bool Succeeded(const Operation& op, const Run& run) {
  if (op.success.empty()) return run.code == 0;
  if (op.success == kReturns) return run.code == -1000;
  return run.code == -1000 && Reported(run, op.success);
}

std::string ReportText(const Operation& op, const Run& run) {
  if (Succeeded(op, run)) return "success";
  if (run.code > 0) return "fatal box, exit " + std::to_string(run.code);
  if (run.code == 0) return "exit 0";
  return run.messages.empty() ? "silent" : "message: stopped";
}

bool SameCode(const Bytes& a, const Bytes& b) {
  return std::equal(a.begin(), a.begin() + bm::kMbrInstallLength, b.begin());
}

// What the first 17 sectors would start: the boot manager (sector 1 its
// code, 3-17 its images), the original boot code with the original
// sectors behind it, the original code with other sectors 2-17 behind it
// (fine unless that loader reads them), or nothing sound.
std::string Boots(const DiskState& s, const Bytes& originalCode, const std::vector<Bytes>& original) {
  const Bytes managerCode = ComposeBootManagerMbr(s.sectors[0].data());
  const Bytes screen = PaddedScreenBlock(), main = PaddedMainImage();
  auto run = [&](int first, int count) {
    Bytes b;
    for (int d = first; d < first + count; ++d)
      b.insert(b.end(), s.sectors[d - 1].begin(), s.sectors[d - 1].end());
    return b;
  };
  // The manager's code: its signature, the call at 0 and the loader stub;
  // the configuration between them is the user's.
  const Bytes& s1 = s.sectors[0];
  const std::size_t stub = bm::kMbrLoaderStub, stubEnd = stub + bm::kMbrLoaderStubLength;
  if (bm::ConstSectorView(s1.data()).HasManagerSignature() &&
      std::equal(s1.begin(), s1.begin() + bm::kMbrSignature, managerCode.begin()) &&
      std::equal(s1.begin() + stub, s1.begin() + stubEnd, managerCode.begin() + stub))
    return run(bm::kSectorScreenBlock, bm::kScreenBlockSectors) == screen &&
                   run(bm::kSectorMainImage, bm::kMainImageSectors) == main
               ? "manager"
               : "NO";
  if (SameCode(s.sectors[0], originalCode)) {
    for (int d = 2; d <= kTrack; ++d)
      if (s.sectors[d - 1] != original[d - 1]) return "orig code*";
    return "original";
  }
  return "NO";
}

// Where the original boot code can still be had from.
bool OriginalKept(const DiskState& s, const Bytes& originalCode) {
  if (SameCode(s.sectors[0], originalCode)) return true;
  if (bm::ConstSectorView(s.sectors[0].data()).HasManagerSignature() &&
      SameCode(s.sectors[1], originalCode))
    return true;
  const auto it = s.floppy.find(kBackupFileName);
  return it != s.floppy.end() &&
         it->second.size() == static_cast<std::size_t>(s.sectorsPerTrack) * kSectorSize &&
         SameCode(it->second, originalCode);
}

struct Cell {
  std::string operation, fault, sectors, boots, reported;
  std::vector<std::string> bad;
};

std::vector<Cell> gCells;

std::string SectorLetters(const DiskState& now, const DiskState& before, const DiskState& after) {
  std::string out;
  for (int d = 1; d <= kTrack; ++d) {
    const Bytes& n = now.sectors[d - 1];
    const Bytes& b = before.sectors[d - 1];
    const Bytes& a = after.sectors[d - 1];
    out += b == a && n == b ? '.' : n == b ? 'b' : n == a ? 'a' : 'x';
    if (d == 1 || d == 2 || d == 10) out += '|';
  }
  return out;
}

std::vector<std::string> Judge(const Operation& op, const DiskState& before, const Run& golden,
                               const Run& run, const Fault& fault, const Bytes& originalCode) {
  std::vector<std::string> bad;
  const DiskState& now = run.state;
  const std::set<std::uint64_t> target = op.target(before, golden.state);
  const bool succeeded = Succeeded(op, run);

  // Nothing outside the operation's own sectors.
  for (std::uint64_t lba : run.written)
    if (!target.count(lba)) {
      bad.push_back("wrote LBA " + std::to_string(lba) + " outside its sectors");
      break;
    }
  for (std::size_t lba = 0; lba < now.sectors.size(); ++lba)
    if (!target.count(lba) && now.sectors[lba] != before.sectors[lba]) {
      bad.push_back("LBA " + std::to_string(lba) + " changed outside its sectors");
      break;
    }

  // Every sector old or new; torn only where the short write tore it.
  for (std::size_t lba = 0; lba < now.sectors.size(); ++lba)
    if (now.sectors[lba] != before.sectors[lba] && now.sectors[lba] != golden.state.sectors[lba] &&
        !run.torn.count(lba)) {
      bad.push_back("LBA " + std::to_string(lba) + " holds other bytes");
      break;
    }

  // A fault for good: nothing written after the failing request.
  if (Permanent(fault.kind)) {
    const bool flush = fault.kind == Kind::FlushAlways;
    // The flush's write request: in the golden run flush k ends request k.
    const int failing = fault.k;
    std::set<std::uint64_t> early;
    for (const auto& [k, range] : golden.requests)
      if (k <= failing)
        for (int i = 0; i < range.second; ++i) early.insert(range.first + i);
    bool wentOn = false;
    for (const auto& [k, range] : golden.requests)
      if (k > failing)
        for (int i = 0; i < range.second; ++i) {
          const std::uint64_t lba = range.first + i;
          wentOn = wentOn || (!early.count(lba) && now.sectors[lba] != before.sectors[lba]);
        }
    if (wentOn)
      bad.push_back(std::string("went on writing after the failing ") + (flush ? "flush" : "request"));
  }

  // Success only for the whole result, and never after a write that failed
  // for good (a flush that failed leaves data that may not last).
  if (succeeded && Permanent(fault.kind)) bad.push_back("success reported for a failed write");
  if (succeeded) {
    if (now.sectors != golden.state.sectors) bad.push_back("success reported, disk incomplete");
    if (op.needsBackup && now.floppy.count(kBackupFileName) &&
        now.floppy.at(kBackupFileName) != golden.state.floppy.at(kBackupFileName))
      bad.push_back("success reported, floppy copy incomplete");
  } else if (run.code == -1000 && run.messages.empty() && now.sectors != before.sectors) {
    bad.push_back("disk changed without a word");
  }

  // No good backup lost.
  if (!OriginalKept(now, originalCode)) bad.push_back("original boot code lost");
  if (const auto old = before.floppy.find(kBackupFileName); old != before.floppy.end()) {
    bool kept = false;
    for (const auto& [name, bytes] : now.floppy)
      if (bytes == old->second || (golden.state.floppy.count(kBackupFileName) &&
                                   bytes == golden.state.floppy.at(kBackupFileName)))
        kept = true;
    if (!kept) bad.push_back("floppy copy lost");
  }
  if (op.needsBackup && now.sectors != before.sectors) {
    const auto it = now.floppy.find(kBackupFileName);
    if (it == now.floppy.end() || it->second != golden.state.floppy.at(kBackupFileName))
      bad.push_back("disk written without a complete floppy copy");
  }
  if (fault.kind == Kind::None && !succeeded) bad.push_back("fault-free run did not succeed");
  return bad;
}

void RunOperation(const Operation& op) {
  DiskState before = op.start();
  Run golden = Execute(op, before, {});
  // The disk as far as the fault-free run wrote it.
  if (!golden.written.empty() && *golden.written.rbegin() >= before.sectors.size()) {
    before.sectors.resize(*golden.written.rbegin() + 1, Bytes(kSectorSize, 0));
    golden = Execute(op, before, {});
  }
  // The original boot code: sector 1 before a first installation, else the
  // copy in sector 2.
  const bool installedBefore =
      bm::ConstSectorView(before.sectors[0].data()).HasManagerSignature();
  const Bytes originalCode = installedBefore ? before.sectors[1] : before.sectors[0];
  // The track before any installation: the floppy copy, if there is one.
  std::vector<Bytes> originalTrack = before.sectors;
  if (const auto it = before.floppy.find(kBackupFileName);
      installedBefore && it != before.floppy.end())
    for (int d = 1; d <= kTrack; ++d)
      originalTrack[d - 1] = Bytes(it->second.begin() + (d - 1) * kSectorSize,
                                   it->second.begin() + d * kSectorSize);

  std::vector<Fault> faults = {{Kind::None, 0}};
  if (op.floppyFaults) {
    for (int k = 1; k <= golden.appends; ++k) faults.push_back({Kind::FloppyAppend, k});
    faults.push_back({Kind::FloppyFinish, 1});
    faults.push_back({Kind::FloppyReplace, 1});
    faults.push_back({Kind::FloppyReplaceLosesOld, 1});
    if (before.floppyImage)
      for (Kind kind : {Kind::ImageFull, Kind::ImageEmptyChain, Kind::ImageChangedByte})
        faults.push_back({kind, 1});
  } else {
    for (int k = 1; k <= golden.writeRequests; ++k)
      for (Kind kind : {Kind::StatusOnce, Kind::StatusAlways, Kind::ShortOnce, Kind::ShortAlways})
        faults.push_back({kind, k});
    for (int k = 1; k <= golden.flushes; ++k)
      for (Kind kind : {Kind::FlushOnce, Kind::FlushAlways}) faults.push_back({kind, k});
  }

  for (const Fault& fault : faults) {
    const Run run = fault.kind == Kind::None ? golden : Execute(op, before, fault);
    Cell cell;
    cell.operation = op.name;
    std::string where;
    if (OnDisk(fault.kind)) {
      const auto it = golden.requests.find(fault.k);
      where = " #" + std::to_string(fault.k);
      if (it != golden.requests.end())
        where += it->second.second == 1
                     ? " (s" + std::to_string(it->second.first + 1) + ")"
                     : " (s" + std::to_string(it->second.first + 1) + "-" +
                           std::to_string(it->second.first + it->second.second) + ")";
    } else if (fault.kind == Kind::FloppyAppend) {
      where = " #" + std::to_string(fault.k);
    }
    cell.fault = KindName(fault.kind) + where;
    cell.sectors = SectorLetters(run.state, before, golden.state);
    cell.boots = Boots(run.state, originalCode, originalTrack);
    cell.reported = ReportText(op, run);
    cell.bad = Judge(op, before, golden, run, fault, originalCode);
    gCells.push_back(cell);
  }
}

void PrintTable() {
  std::printf("\nFault matrix: sectors 1|2|3-10|11-17 afterwards: b old, a new, . same in both, "
              "x other\n");
  std::printf("%-20s %-34s %-21s %-11s %-22s %s\n", "operation", "failing write",
              "sectors 1-17", "boots", "reported", "verdict");
  std::map<std::string, std::array<int, 2>> summary;  // cells, bad
  std::vector<std::string> order;
  for (const Cell& c : gCells) {
    if (!summary.count(c.operation)) order.push_back(c.operation);
    auto& s = summary[c.operation];
    ++s[0];
    std::string verdict = "ok";
    if (!c.bad.empty()) {
      verdict = "BAD: " + c.bad.front();
      ++s[1];
    }
    std::printf("%-20s %-34s %-21s %-11s %-22s %s\n", c.operation.c_str(), c.fault.c_str(),
                c.sectors.c_str(), c.boots.c_str(), c.reported.c_str(), verdict.c_str());
  }
  std::printf("\nSummary\n%-20s %6s %6s\n", "operation", "cells", "bad");
  int cells = 0, bad = 0;
  for (const std::string& name : order) {
    const auto& s = summary[name];
    std::printf("%-20s %6d %6d\n", name.c_str(), s[0], s[1]);
    cells += s[0];
    bad += s[1];
  }
  std::printf("%-20s %6d %6d\n", "all", cells, bad);
  std::fflush(stdout);
}

TEST(FaultMatrix, EveryWritingOperationUnderEveryFailingWrite) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    RunOperation(op);
  }
  PrintTable();
  for (const Cell& c : gCells)
    for (const std::string& b : c.bad) ADD_FAILURE() << c.operation << ", " << c.fault << ": " << b;
}

// The race with another program: it changes sector 1 after the operation
// planned its change and just before the operation's last read of sector 1
// ahead of its first write (the latest moment a compare can see it). The
// operation must write nothing, say so, and keep the other program's
// sector 1; the window shows the disk as it is now.
TEST(FaultMatrix, DiskChangedBetweenPlanningAndWriting) {
  std::printf("\nCompare before write: sector 1 changed by another program\n");
  std::printf("%-20s %-14s %-26s %s\n", "operation", "race at read", "reported", "verdict");
  int rows = 0, bad = 0;
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    const DiskState before = op.start();
    // The golden run: which read of sector 1 comes last before the first write.
    int raceAt = 0;
    {
      Rig r(before);
      op.run(r);
      int reads = 0;
      for (const FakeDisk::Transfer& t : r.disk.log) {
        if (t.write) break;
        if (t.lba == 0 && !t.extended) raceAt = ++reads;
      }
    }
    if (op.floppyFaults || raceAt == 0) continue;  // the backup row writes the floppy first
    Rig r(before);
    r.tearing.raceAtRead = raceAt;
    const int code = op.run(r);
    const DiskState now = r.State(before.sectorsPerTrack, before.sectors.size());
    Bytes theirs = before.sectors[0];
    TearingDisk::AnotherProgramWrites(theirs.data());
    std::vector<std::string> problems;
    if (now.sectors[0] != theirs) problems.push_back("sector 1 is not the other program's");
    for (std::size_t lba = 1; lba < now.sectors.size(); ++lba)
      if (now.sectors[lba] != before.sectors[lba]) {
        problems.push_back("LBA " + std::to_string(lba) + " written");
        break;
      }
    const bool said = std::any_of(r.ui.messages.begin(), r.ui.messages.end(),
                                  [](const ShownMessage& m) {
                                    return m.text == ExpandMarkup(kDiskChangedMessage);
                                  });
    if (!said) problems.push_back("no box about the changed disk");
    const int expectedCode = op.success.empty() ? 1 : -1000;  // "/FASTINST" ends with 1
    if (code != expectedCode) problems.push_back("ended with " + std::to_string(code));
    if (code == -1000 && r.app.model.SectorOnDisk != Sector1{} &&
        !std::equal(theirs.begin(), theirs.end(), r.app.model.SectorOnDisk.begin()))
      problems.push_back("the window still shows the old disk");
    ++rows;
    bad += problems.empty() ? 0 : 1;
    std::printf("%-20s %-14d %-26s %s\n", op.name.c_str(), raceAt,
                said ? "box: changed meanwhile" : "-",
                problems.empty() ? "ok, disk unchanged" : ("BAD: " + problems.front()).c_str());
    for (const std::string& p : problems) ADD_FAILURE() << op.name << ": " << p;
  }
  std::printf("%-20s %d rows, %d bad\n", "all", rows, bad);
  std::fflush(stdout);
  EXPECT_GE(rows, 17);
}

// For the boot check in QEMU (tests/faults/boot_rows.py): one or two
// representative rows of each track operation, run from the disk image in
// VARNO_FAULT_BOOT_BASE (its first 128 sectors, 63 per track); each
// result's first 128 sectors go to VARNO_FAULT_EXPORT/<row>.track and a
// line "<row> <what the track boots>" to rows.txt.
TEST(FaultMatrix, BootRowsForQemu) {
  const char* base = std::getenv("VARNO_FAULT_BOOT_BASE");
  const char* out = std::getenv("VARNO_FAULT_EXPORT");
  if (!base || !out) GTEST_SKIP() << "only for boot_rows.py";
  constexpr int kSectors = 63;
  const Bytes image = ReadHostFile(base);
  ASSERT_GE(image.size(), 2u * (2 * kSectors + 2) * kSectorSize);
  DiskState plain;
  plain.sectorsPerTrack = kSectors;
  for (int lba = 0; lba < 2 * kSectors + 2; ++lba)
    plain.sectors.emplace_back(image.begin() + lba * kSectorSize,
                               image.begin() + (lba + 1) * kSectorSize);
  Operation install, fromFloppy, fromMbrCopy;
  for (const Operation& op : Operations()) {
    if (op.name == "install") install = op;
    if (op.name == "restore floppy") fromFloppy = op;
    if (op.name == "restore MBR copy") fromMbrCopy = op;
  }
  // Installed over the base image, as the restores start.
  Rig r(plain);
  PrepareMainWindow(r.app);
  InstallFromMainWindow(r.app);
  const DiskState installed = r.State(kSectors, plain.sectors.size());

  struct Row {
    std::string name;
    const Operation* op;
    const DiskState* start;
    int failingLba;  // the write request that starts there fails for good; -1: none
  };
  const Row rows[] = {
      {"install-done", &install, &plain, -1},
      {"install-fails-at-3-10", &install, &plain, 2},
      {"install-fails-at-1", &install, &plain, 0},
      {"restore-floppy-done", &fromFloppy, &installed, -1},
      {"restore-floppy-fails-at-1", &fromFloppy, &installed, 0},
      {"restore-floppy-fails-at-3", &fromFloppy, &installed, 2},
      {"restore-mbr-copy-done", &fromMbrCopy, &installed, -1},
      {"restore-mbr-copy-fails", &fromMbrCopy, &installed, 0},
  };
  std::ofstream list(std::string(out) + "/rows.txt");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fault fault;
    if (row.failingLba >= 0) {
      const auto golden = Execute(*row.op, *row.start, {});
      for (const auto& [k, range] : golden.requests)
        if (range.first == static_cast<std::uint64_t>(row.failingLba)) fault = {Kind::StatusAlways, k};
      ASSERT_NE(fault.kind, Kind::None) << "no write request starts at LBA " << row.failingLba;
    }
    const auto run = Execute(*row.op, *row.start, fault);
    const Bytes originalCode = plain.sectors[0];
    const std::string boots = Boots(run.state, originalCode, plain.sectors);
    Bytes track;
    for (const Bytes& sector : run.state.sectors) track.insert(track.end(), sector.begin(), sector.end());
    WriteHostFile(std::string(out) + "/" + row.name + ".track", track);
    std::string word = boots == "manager" ? "manager" : boots == "NO" ? "nothing" : "original";
    list << row.name << " " << word << "\n";
  }
}

}  // namespace
}  // namespace varno::test
