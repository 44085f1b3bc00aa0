// The crash states: every operation that writes the disk or the floppy is
// run once while a recording backend notes each write and each flush (the
// disk's through the disk service, the floppy's through the floppy's watch:
// a FAT image sector by sector after each mtools run, a directory file by
// file after each system call). Then every state a power cut can leave is
// built: every write before the crash point persists, of those since the
// device's last flush any subset does (every subset of a window of up to
// 12 pieces, a few hundred drawn otherwise), and a 512-byte sector is
// written whole or not at all. A directory's system calls are atomic.
//
// Each state is judged three ways:
//   - the embedded PC boots it without keys (pcemu::CheckBoot, the engine
//     of app/boot_check): the menu, the login or a hand-over, never
//     nothing;
//   - the program reads it: the window opens, the partition table is the
//     old or the new one (a new partition never shows a stale first
//     sector), no login is asked that neither the old nor the new state
//     asks;
//   - nothing is lost: the partitions' bytes are untouched, and what the
//     track held before any installation (the original boot code, the data
//     in sectors 2 to SectorsPerTrack) is on the disk or comes back through
//     the repair the program offers (the removal, or after an installation
//     the removal), played as a user who answers every box with its first
//     button would play it; for a floppy copy, the one a restore would take
//     is the old or the new one, and the new one once the disk is written.
//
// One row per operation: old / new / in between but bootable / unbootable
// / data lost / misread / no good copy. A state of the last four fails the
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "dialogs/admin_login.h"
#include "dialogs/notice.h"
#include "pcemu/boot_run.h"
#include "pcemu/unicorn_api.h"
#include "platform/floppy.h"
#include "trackops/backup.h"
#include "operation_steps.h"

namespace varno::test {
namespace {

namespace bm = bootmgr;

constexpr int kHeads = 4, kCylinders = 300, kTrack = static_cast<int>(bm::kBootTrackSectors);
const char* const kSyslinuxMbr = "/usr/lib/syslinux/mbr/mbr.bin";  // Debian syslinux-common
// Windows of more pieces are sampled.
constexpr std::size_t kAllSubsetsUpTo = 12;
constexpr int kSamples = 300;

// ---- what the media hold ----------------------------------------------------

using SectorMap = std::map<std::uint64_t, Bytes>;

struct State {
  SectorMap disk;  // sectors left out read as zeros
  bool image = false;
  Bytes imageBytes;                    // a FAT image floppy
  std::map<std::string, Bytes> files;  // a directory floppy

  bool operator==(const State&) const = default;
};

bool Zero(const Bytes& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// Zero sectors are left out, so that equal disks compare equal.
void Put(SectorMap& disk, std::uint64_t lba, const Bytes& bytes) {
  if (Zero(bytes)) disk.erase(lba);
  else disk[lba] = bytes;
}

Bytes SectorOf(const SectorMap& disk, std::uint64_t lba) {
  const auto it = disk.find(lba);
  return it == disk.end() ? Bytes(kSectorSize, 0) : it->second;
}

Bytes ImageSector(const Bytes& image, std::size_t at) {
  const auto from = image.begin() + static_cast<std::ptrdiff_t>(at * kSectorSize);
  return Bytes(from, from + kSectorSize);
}

std::uint64_t Fingerprint(const SectorMap& disk, std::uint64_t below = ~0ULL) {
  std::string all;
  for (const auto& [lba, b] : disk)
    if (lba < below) {
      all += "d" + std::to_string(lba);
      all.append(b.begin(), b.end());
    }
  return std::hash<std::string>{}(all);
}

std::uint64_t FloppyFingerprint(const State& s) {
  std::string all(s.imageBytes.begin(), s.imageBytes.end());
  for (const auto& [name, b] : s.files) {
    all += "f" + name + "=";
    all.append(b.begin(), b.end());
  }
  return std::hash<std::string>{}(all);
}

std::uint64_t Fingerprint(const State& s) {
  return Fingerprint(s.disk) * 1000003 ^ FloppyFingerprint(s);
}

Bytes FreshImage() {
  ScratchDir t;
  MakeFloppyImage(t.File("A"));
  return ReadHostFile(t.File("A"));
}

// ---- the record of a run ----------------------------------------------------

enum class Device { Disk, Floppy };

// What persists or not as one: a disk sector, a sector of the image, or
// what one system call did to the files of a directory (nullopt: removed).
struct Piece {
  Device device = Device::Disk;
  std::uint64_t sector = 0;
  Bytes bytes;
  std::map<std::string, std::optional<Bytes>> files;
};

struct Event {
  Device device = Device::Disk;
  bool flush = false;
  std::vector<Piece> pieces;  // a write
};

void Apply(State& s, const Piece& p) {
  if (p.device == Device::Disk) {
    Put(s.disk, p.sector, p.bytes);
  } else if (s.image) {
    std::copy(p.bytes.begin(), p.bytes.end(),
              s.imageBytes.begin() + static_cast<std::ptrdiff_t>(p.sector * kSectorSize));
  } else {
    for (const auto& [name, bytes] : p.files) {
      if (bytes) s.files[name] = *bytes;
      else s.files.erase(name);
    }
  }
}

// The disk as the program sees it, writing through to the fake disk, with
// every write and flush in the record.
class RecordingDisk final : public ForwardingBackend {
 public:
  explicit RecordingDisk(FakeDisk& disk) : ForwardingBackend(disk), disk_(disk) {}
  std::vector<Event>* record = nullptr;

  DiskStatus Write(int drive, int head, int cylinder, int sector, int count,
                   const std::uint8_t* buffer) override {
    const DiskStatus s = ForwardingBackend::Write(drive, head, cylinder, sector, count, buffer);
    if (s == 0) Written(disk_.Lba(cylinder, head, sector), count, buffer);
    return s;
  }
  DiskStatus ExtendedWrite(int drive, std::uint64_t lba, int count,
                           const std::uint8_t* buffer) override {
    const DiskStatus s = ForwardingBackend::ExtendedWrite(drive, lba, count, buffer);
    if (s == 0) Written(lba, count, buffer);
    return s;
  }
  void HoldFlushes(bool hold) override {
    holding_ = hold;
    ForwardingBackend::HoldFlushes(hold);
  }
  DiskStatus Flush(int drive) override {
    const DiskStatus s = ForwardingBackend::Flush(drive);
    if (record) record->push_back({Device::Disk, true, {}});
    return s;
  }

 private:
  // A write that is not held is durable when it answers: a flush follows.
  void Written(std::uint64_t lba, int count, const std::uint8_t* buffer) {
    if (!record) return;
    Event e{Device::Disk, false, {}};
    for (int i = 0; i < count; ++i)
      e.pieces.push_back({Device::Disk, lba + static_cast<std::uint64_t>(i),
                          Bytes(buffer + i * kSectorSize, buffer + (i + 1) * kSectorSize), {}});
    record->push_back(std::move(e));
    if (!holding_) record->push_back({Device::Disk, true, {}});
  }
  FakeDisk& disk_;
  bool holding_ = false;
};

// A disk and drive A: holding a state: the floppy a directory or a FAT
// image in a scratch directory, opened with a watch that puts what the
// floppy writes into the record once recording has begun.
struct Rig : ProgramRig<FirstButtonUi, RecordingMachine, RecordingDisk> {
  Rig(const State& s, int sectorsPerTrack)
      : ProgramRig(FakeDisk(kCylinders, kHeads, sectorsPerTrack)) {
    for (const auto& [lba, bytes] : s.disk) disk.SetSector(lba, bytes);
    image = s.image;
    if (image) {
      WriteHostFile(Floppy(), s.imageBytes);
    } else {
      std::filesystem::create_directory(Floppy());
      for (const auto& [name, bytes] : s.files) WriteHostFile(Floppy() + "/" + name, bytes);
    }
    floppy = OpenFloppy(Floppy(), {[this] { FloppyChanged(); }, [this] { FloppyFlushed(); }});
    app.services.floppy = floppy.get();
  }
  ~Rig() { CloseNotice(ui); }

  std::string Floppy() const { return temp.File("A"); }

  // From now on every write goes into the record.
  void StartRecording() {
    last = Now();
    layer.record = &record;
  }

  State Now() const {
    State s;
    for (std::uint64_t lba = 0; lba < disk.totalSectors; ++lba)
      if (disk.ReadLba(lba) != FakeDisk::SectorBytes{}) s.disk[lba] = disk.SectorCopy(lba);
    FloppyNow(s);
    return s;
  }
  void FloppyNow(State& s) const {
    s.image = image;
    if (image) {
      s.imageBytes = ReadHostFile(Floppy());
    } else {
      for (const auto& e : std::filesystem::directory_iterator(Floppy()))
        s.files[e.path().filename().string()] = ReadHostFile(e.path().string());
    }
  }

  ScratchDir temp;
  std::unique_ptr<varno::Floppy> floppy;
  bool image = false;
  std::vector<Event> record;
  State last;  // the floppy as the record has it so far

 private:
  void FloppyChanged() {
    if (!layer.record) return;
    State now;
    FloppyNow(now);
    Event e{Device::Floppy, false, {}};
    if (image) {
      for (std::size_t at = 0; at * kSectorSize < now.imageBytes.size(); ++at)
        if (const Bytes b = ImageSector(now.imageBytes, at); b != ImageSector(last.imageBytes, at))
          e.pieces.push_back({Device::Floppy, at, b, {}});
    } else {
      Piece p{Device::Floppy, 0, {}, {}};
      for (const auto& [name, b] : now.files)
        if (!last.files.count(name) || last.files.at(name) != b) p.files[name] = b;
      for (const auto& [name, b] : last.files)
        if (!now.files.count(name)) p.files[name] = std::nullopt;
      if (!p.files.empty()) e.pieces.push_back(std::move(p));
    }
    last.imageBytes = now.imageBytes;
    last.files = now.files;
    if (!e.pieces.empty()) record.push_back(std::move(e));
  }
  void FloppyFlushed() {
    if (layer.record) record.push_back({Device::Floppy, true, {}});
  }
};

// ---- the operations ---------------------------------------------------------

// How an operation starts: the disk and drive A:, and the track before any
// installation (what must never be lost).
struct Start {
  State state;
  Bytes originalTrack;  // sectors 1 to sectorsPerTrack
  int sectorsPerTrack = kTrack;
};

struct Operation {
  std::string name;
  std::function<Start()> start;
  std::function<int(Rig&)> run;  // its end code
  int code = kBackInTheWindow;   // the end code of a good run
  bool createsPartition = false;
};

// A boot sector that names its partition: a jump over the name to a halt.
Bytes BootSectorOf(int n) {
  Bytes s(kSectorSize, 0);
  s[0] = 0xEB;
  s[1] = 0x0E;
  s[2] = 0x90;
  s[16] = 0xF4;
  const std::string text = "PBS" + std::to_string(n);
  std::copy(text.begin(), text.end(), s.begin() + 3);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

constexpr std::uint32_t kFirstSize = 4000, kSecondSize = 8000;

// A disk as it is found: syslinux's MBR (third-party code that starts the
// active partition), another loader's data in sectors 2 to
// sectorsPerTrack (or nothing there), two partitions behind the track
// with a boot sector and data, and where the free area begins a stale boot
// sector of a file system that no table points at any more. Drive A: a
// directory or a freshly formatted FAT image.
Start PlainDisk(bool image = false, int sectorsPerTrack = kTrack, bool loaderData = true) {
  Start st;
  st.sectorsPerTrack = sectorsPerTrack;
  State& s = st.state;
  Bytes mbr(kSectorSize, 0);
  const Bytes code = ReadHostFile(kSyslinuxMbr);
  std::copy_n(code.begin(), std::min<std::size_t>(code.size(), 440), mbr.begin());
  const auto first = static_cast<std::uint32_t>(sectorsPerTrack);
  PutEntry(mbr.data(), 1, 0x80, 0x07, first, kFirstSize);
  PutEntry(mbr.data(), 2, 0x00, 0x83, first + kFirstSize, kSecondSize);
  PutSignature(mbr.data());
  Put(s.disk, 0, mbr);
  if (loaderData)
    for (int d = 2; d <= sectorsPerTrack; ++d) Put(s.disk, d - 1, TrackPattern(d));
  Put(s.disk, first, BootSectorOf(1));
  Put(s.disk, first + 1, Bytes(kSectorSize, 0xD1));
  Put(s.disk, first + kFirstSize - 1, Bytes(kSectorSize, 0xD2));
  Put(s.disk, first + kFirstSize, BootSectorOf(2));
  Put(s.disk, first + kFirstSize + kSecondSize - 1, Bytes(kSectorSize, 0xD3));
  Bytes stale = BootSectorOf(9);
  std::copy_n("STALE", 5, stale.begin() + 0x2B);
  Put(s.disk, first + kFirstSize + kSecondSize, stale);
  for (int d = 1; d <= sectorsPerTrack; ++d) {
    const Bytes b = SectorOf(s.disk, static_cast<std::uint64_t>(d - 1));
    st.originalTrack.insert(st.originalTrack.end(), b.begin(), b.end());
  }
  s.image = image;
  if (image) s.imageBytes = FreshImage();
  return st;
}

// With a floppy copy of this disk from an earlier day: the right length, a
// byte of its sector 1 not today's.
Start WithOldCopy(Start st) {
  Bytes old = st.originalTrack;
  old[100] ^= 0x5A;
  if (st.state.image) {
    Rig r(st.state, st.sectorsPerTrack);
    PutImageFile(r.Floppy(), kBackupFileName, old);
    r.FloppyNow(st.state);
  } else {
    st.state.files[kBackupFileName] = old;
  }
  return st;
}

// The plain disk with the boot manager installed through the window (the
// floppy copy made on the way), then entry 1 hidden by the boot menu.
Start Installed(bool image = false) {
  Start st = PlainDisk(image);
  Rig r(st.state, st.sectorsPerTrack);
  EXPECT_EQ(ClickButton(r.app, kInstallButton), kBackInTheWindow);
  st.state = r.Now();
  Bytes sector1 = st.state.disk.at(0);
  const bm::SectorView view(sector1.data());
  view.SetType(0, 0x17);
  view.SetEntryName(0, "SYSTEM");
  Put(st.state.disk, 0, sector1);
  return st;
}

// With entry 1 hidden.
Start Hidden(Start st) {
  Bytes sector1 = st.state.disk.at(0);
  bm::SectorView(sector1.data()).SetType(0, 0x17);
  Put(st.state.disk, 0, sector1);
  std::copy(sector1.begin(), sector1.end(), st.originalTrack.begin());
  return st;
}

std::vector<Operation> Operations() {
  const auto button = [](int index) { return [=](Rig& r) { return ClickButton(r.app, index); }; };
  const auto onRow = [](int k, int index) {
    return [=](Rig& r) { return OnRow(r.app, k, index); };
  };
  const auto plain = [] { return PlainDisk(); };
  const auto installed = [] { return Installed(); };
  return {
      {"install, directory", plain, button(kInstallButton)},
      {"install, image", [] { return PlainDisk(true); }, button(kInstallButton)},
      {"install, old copy, dir.", [] { return WithOldCopy(PlainDisk()); }, button(kInstallButton)},
      {"install, old copy, image", [] { return WithOldCopy(PlainDisk(true)); },
       button(kInstallButton)},
      {"install, 63 sectors", [] { return PlainDisk(false, 63); }, button(kInstallButton)},
      {"/FASTINST", [] { return PlainDisk(false, kTrack, false); },
       [](Rig& r) { return FastInstall(r.app); }, 0},
      {"restore floppy, dir.", installed, [](Rig& r) { return RemoveFromTheFloppy(r.app, r.ui); }},
      {"restore floppy, image", [] { return Installed(true); },
       [](Rig& r) { return RemoveFromTheFloppy(r.app, r.ui); }},
      {"restore MBR copy", installed, [](Rig& r) { return RemoveFromTheMbrCopy(r.app, r.ui); }},
      {"configuration save", installed, [](Rig& r) { return SaveAConfiguration(r.app, r.ui); }},
      {"user save", installed, [](Rig& r) { return SaveAUser(r.app, r.ui); }},
      {"create", plain, [](Rig& r) { return CreateInTheFirstFreeArea(r.app, r.ui); },
       kBackInTheWindow, true},
      {"delete", plain, onRow(2, 1)},
      {"activate", plain, onRow(2, 2)},
      {"hide", plain, onRow(1, 11)},
      {"unhide", [] { return Hidden(PlainDisk()); }, onRow(1, 12)},
      {"unhide (manager)", installed, onRow(1, 12)},
      {"move up", plain, onRow(2, 9)},
      {"move down", plain, onRow(1, 10)},
  };
}

// ---- the states of a run ----------------------------------------------------

struct Recorded {
  Start start;
  State after;
  std::vector<Event> events;
};

Recorded RecordRun(const Operation& op) {
  Recorded rec;
  rec.start = op.start();
  Rig r(rec.start.state, rec.start.sectorsPerTrack);
  r.StartRecording();
  EXPECT_EQ(op.run(r), op.code) << "the run itself did not succeed";
  rec.after = r.Now();
  rec.events = std::move(r.record);
  // Replayed whole, the record gives the media as the run left them: it
  // misses no write.
  State replayed = rec.start.state;
  for (const Event& e : rec.events)
    for (const Piece& p : e.pieces) Apply(replayed, p);
  EXPECT_TRUE(replayed == rec.after) << "a write that the record missed";
  return rec;
}

// Every state a power cut can leave, each given to visit once per way it
// can come about: at each crash point what each device flushed persists,
// and of its writes since any subset (all of them when the window has up
// to kAllSubsetsUpTo pieces, else the prefixes, each piece alone and
// each left out, and kSamples drawn).
void ForEachCrashState(const Recorded& rec, const std::function<void(const State&)>& visit) {
  std::mt19937 random(20240601);
  const std::vector<Event>& events = rec.events;
  for (std::size_t k = 0; k <= events.size(); ++k) {
    // The crash comes after events[0 .. k-1].
    std::map<Device, std::size_t> flushed;  // events before this one persist
    for (std::size_t i = 0; i < k; ++i)
      if (events[i].flush) flushed[events[i].device] = i + 1;
    State base = rec.start.state;
    std::vector<const Piece*> window;
    for (std::size_t i = 0; i < k; ++i)
      for (const Piece& p : events[i].pieces) {
        if (i < flushed[events[i].device]) Apply(base, p);
        else window.push_back(&p);
      }
    auto build = [&](const std::vector<bool>& chosen) {
      State s = base;
      for (std::size_t j = 0; j < window.size(); ++j)
        if (chosen[j]) Apply(s, *window[j]);
      visit(s);
    };
    const std::size_t n = window.size();
    build(std::vector<bool>(n, true));  // the prefix state
    // The window grows until the next flush: its subsets are taken where
    // it is largest.
    const bool largest = k == events.size() || events[k].flush;
    if (!largest || n == 0) continue;
    if (n <= kAllSubsetsUpTo) {
      for (std::uint32_t mask = 0; mask + 1 < (1u << n); ++mask) {
        std::vector<bool> chosen(n);
        for (std::size_t j = 0; j < n; ++j) chosen[j] = (mask >> j) & 1;
        build(chosen);
      }
      continue;
    }
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<bool> alone(n, false), without(n, true), prefix(n, false);
      alone[j] = true;
      without[j] = false;
      // (a loop, not std::fill over vector<bool>: GCC 14 warns of a size it
      // cannot bound there)
      for (std::size_t i = 0; i < j; ++i) prefix[i] = true;
      build(alone);
      build(without);
      build(prefix);
    }
    for (int i = 0; i < kSamples; ++i) {
      std::vector<bool> chosen(n);
      for (std::size_t j = 0; j < n; ++j) chosen[j] = random() & 1;
      build(chosen);
    }
  }
}

// ---- judging a state --------------------------------------------------------

// How the program reads a state: the window as at start-up.
struct Reading {
  std::string problem;  // why the window does not open; empty when it does
  Bytes table;          // the partition table it shows (sector 1, 1BEh-1FDh)
  bool login = false;   // it asks for the administrator's login
  bool removal = false, install = false;  // "Entfernen", "Installieren" offered
};

Reading ReadAsTheProgram(const State& s, int sectorsPerTrack) {
  Reading reading;
  Rig r(s, sectorsPerTrack);
  r.app.administratorLogin = [&reading](App& a) {
    reading.login = AdministratorExists(a.services);
  };
  const int code = EndCode([&] {
    PrepareMainWindow(r.app);
    MainWindowShown(r.app);
  });
  if (code != kBackInTheWindow) reading.problem = "the program ends with " + std::to_string(code);
  const Sector1& sector1 = r.app.model.SectorOnDisk;
  reading.table.assign(sector1.begin() + bm::kMbrPartitionTable,
                       sector1.begin() + bm::kMbrBootSignature);
  reading.removal = r.app.mainForm("Btn", kRemoveButton).enabled;
  reading.install = r.app.mainForm("Btn", kInstallButton).enabled;
  return reading;
}

struct Verdict {
  bool old = false, fresh = false, bootable = false;
  std::string unbootable, lost, misread, noCopy;  // why; empty: none
};

class Judge {
 public:
  Judge(const Recorded& rec) : rec_(rec), spt_(rec.start.sectorsPerTrack) {
    before_ = ReadAsTheProgram(rec.start.state, spt_);
    after_ = ReadAsTheProgram(rec.after, spt_);
    startCopy_ = CopyOn(rec.start.state);
    endCopy_ = CopyOn(rec.after);
    const Bytes sector1 = SectorOf(rec.start.state.disk, 0);
    const bm::ConstSectorView table(sector1.data());
    for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
      if (table.InUse(i)) partitions_.push_back({table.StartLba(i), table.SectorCount(i)});
  }

  Verdict Of(const State& s, bool createsPartition) {
    Verdict v;
    v.old = s == rec_.start.state;
    v.fresh = s == rec_.after;
    v.unbootable = Boot(s);
    v.bootable = v.unbootable.empty();
    const Reading reading = ReadAsTheProgram(s, spt_);
    if (!reading.problem.empty()) v.misread = reading.problem;
    else if (reading.table != before_.table && reading.table != after_.table)
      v.misread = "a table neither old nor new";
    else if (reading.login && !before_.login && !after_.login)
      v.misread = "a login that neither the old nor the new state asks for";
    else if (createsPartition) v.misread = StaleNewPartition(s);
    v.lost = PartitionsChanged(s.disk);
    if (v.lost.empty() && !TrackOnDisk(s.disk)) v.lost = Repair(s, reading);
    v.noCopy = GoodCopy(s);
    return v;
  }

 private:
  // Empty when the embedded PC reaches the menu, a login or a hand-over.
  std::string Boot(const State& s) {
    const std::uint64_t key = Fingerprint(s.disk, static_cast<std::uint64_t>(spt_) + 1);
    if (const auto it = boots_.find(key); it != boots_.end()) return it->second;
    pcemu::PcDisk disk;
    disk.cylinders = kCylinders;
    disk.heads = kHeads;
    disk.sectorsPerTrack = static_cast<unsigned>(spt_);
    disk.sectors = std::uint64_t{kCylinders} * kHeads * static_cast<std::uint64_t>(spt_);
    disk.extensions = false;
    const SectorMap& sectors = s.disk;
    disk.read = [&sectors, total = disk.sectors](std::uint64_t lba, std::uint8_t* out) {
      const Bytes b = SectorOf(sectors, lba);
      std::copy(b.begin(), b.end(), out);
      return lba < total;
    };
    const pcemu::BootCheck check = pcemu::CheckBoot(disk);
    std::string why;
    if (check.reaches == pcemu::Reaches::kNothing) why = "boots nothing: " + check.reason;
    return boots_[key] = why;
  }

  bool InsidePartition(std::uint64_t lba) const {
    for (const auto& [start, count] : partitions_)
      if (lba >= start && lba - start < count) return true;
    return false;
  }

  std::string PartitionsChanged(const SectorMap& disk) const {
    std::set<std::uint64_t> sectors;
    for (const auto& [lba, b] : disk) sectors.insert(lba);
    for (const auto& [lba, b] : rec_.start.state.disk) sectors.insert(lba);
    for (std::uint64_t lba : sectors)
      if (InsidePartition(lba) && SectorOf(disk, lba) != SectorOf(rec_.start.state.disk, lba))
        return "partition data changed at LBA " + std::to_string(lba);
    return "";
  }

  // Whether the disk holds what the track held before any installation:
  // the boot code of sector 1, and every sector behind it that held
  // something and belongs to no partition.
  bool TrackOnDisk(const SectorMap& disk) const {
    const Bytes& original = rec_.start.originalTrack;
    const Bytes sector1 = SectorOf(disk, 0);
    if (!std::equal(sector1.begin(), sector1.begin() + bm::kMbrInstallLength, original.begin()))
      return false;
    for (int d = 2; d <= spt_; ++d) {
      const Bytes was = ImageSector(original, static_cast<std::size_t>(d - 1));
      if (Zero(was) || InsidePartition(static_cast<std::uint64_t>(d - 1))) continue;
      if (SectorOf(disk, static_cast<std::uint64_t>(d - 1)) != was) return false;
    }
    return true;
  }

  // The repair the window offers, played with the first button of every
  // box: the removal, or where it is not offered an installation and then
  // the removal. Empty when the track is back.
  std::string Repair(const State& s, const Reading& reading) {
    if (!reading.removal && !reading.install) return "no repair offered";
    Rig r(s, spt_);
    const int code = EndCode([&] {
      if (!reading.removal) ClickButton(r.app, kInstallButton);
      ClickButton(r.app, kRemoveButton);
    });
    if (code != kBackInTheWindow) return "the repair ends the program with " + std::to_string(code);
    const State repaired = r.Now();
    if (const std::string changed = PartitionsChanged(repaired.disk); !changed.empty())
      return "the repair changed partition data";
    if (!TrackOnDisk(repaired.disk))
      return std::string(reading.removal ? "the removal" : "an installation and the removal") +
             " does not bring the original track back";
    return "";
  }

  // The copy a restore would take from the state's floppy; empty for none.
  Bytes CopyOn(const State& s) {
    const std::uint64_t key = FloppyFingerprint(s);
    if (const auto it = copies_.find(key); it != copies_.end()) return it->second;
    Rig r(s, spt_);
    const BackupCopy copy = ReadBackupCopy(*r.floppy, spt_);
    return copies_[key] = copy.state == BackupCopy::State::Whole ? copy.bytes : Bytes{};
  }

  // A good copy: once the track was written, the backup's new one; before,
  // the old one or the new one; nothing is asked of a first backup whose
  // disk is untouched.
  std::string GoodCopy(const State& s) {
    bool touched = false;
    for (int d = 1; d <= spt_; ++d)
      touched = touched || SectorOf(s.disk, static_cast<std::uint64_t>(d - 1)) !=
                               SectorOf(rec_.start.state.disk, static_cast<std::uint64_t>(d - 1));
    const Bytes copy = CopyOn(s);
    const bool newCopy = !endCopy_.empty() && endCopy_ != startCopy_;
    if (touched && newCopy)
      return copy == endCopy_ ? "" : "the track is written, the new copy not whole";
    if (startCopy_.empty() && !(touched && !endCopy_.empty())) return "";
    if (copy == startCopy_ || copy == endCopy_) return "";
    return copy.empty() ? "no whole copy on the floppy"
                        : "a copy that is neither the old nor the new";
  }

  // A new entry in the table whose first sector is not the fill: what the
  // free area held before shows up as the new partition.
  std::string StaleNewPartition(const State& s) const {
    const Bytes sector1 = SectorOf(s.disk, 0);
    const bm::ConstSectorView now(sector1.data());
    const Bytes fill(kSectorSize, 0x57);
    for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i) {
      if (!now.InUse(i)) continue;
      bool known = false;
      for (const auto& [start, count] : partitions_) known = known || start == now.StartLba(i);
      if (!known && SectorOf(s.disk, now.StartLba(i)) != fill)
        return "the new partition shows what its area held before";
    }
    return "";
  }

  const Recorded& rec_;
  const int spt_;
  Reading before_, after_;
  Bytes startCopy_, endCopy_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> partitions_;  // start, count
  std::map<std::uint64_t, std::string> boots_;
  std::map<std::uint64_t, Bytes> copies_;
};

// Sectors 1 to 17 of a state against the start and the end of the run (b
// old, a new, . the same in both, x other) and the floppy's files.
std::string Describe(const State& s, const Recorded& rec) {
  std::string out;
  for (std::uint64_t lba = 0; lba < static_cast<std::uint64_t>(kTrack); ++lba) {
    const Bytes now = SectorOf(s.disk, lba), b = SectorOf(rec.start.state.disk, lba),
                a = SectorOf(rec.after.disk, lba);
    out += b == a && now == b ? '.' : now == b ? 'b' : now == a ? 'a' : 'x';
    if (lba == 0 || lba == 1 || lba == 9) out += '|';
  }
  if (s.image) out += s.imageBytes == rec.start.state.imageBytes ? ", image old"
                      : s.imageBytes == rec.after.imageBytes    ? ", image new"
                                                                : ", image other";
  for (const auto& [name, bytes] : s.files)
    out += ", " + name + " (" + std::to_string(bytes.size()) + ")";
  return out;
}

// ---- the table --------------------------------------------------------------

struct Counts {
  int states = 0, old = 0, fresh = 0, between = 0, unbootable = 0, lost = 0, misread = 0,
      noCopy = 0;
  int events = 0, flushes = 0;
};

void PrintHeader() {
  static bool printed = false;
  if (printed) return;
  printed = true;
  std::printf("\nCrash states: every state a power cut can leave, judged by the embedded PC, "
              "the program's reading and the data\n");
  std::printf("%-26s %6s %6s %6s %6s %8s %10s %9s %8s %7s %7s\n", "operation", "writes",
              "states", "old", "new", "between", "unbootable", "data lost", "misread",
              "no copy", "flushes");
  std::printf("%-26s %6s %6s %6s %6s %8s\n", "", "", "", "", "", "bootable");
}

void PrintRow(const std::string& name, const Counts& c) {
  std::printf("%-26s %6d %6d %6d %6d %8d %10d %9d %8d %7d %7d\n", name.c_str(), c.events,
              c.states, c.old, c.fresh, c.between, c.unbootable, c.lost, c.misread, c.noCopy,
              c.flushes);
  std::fflush(stdout);
}

class CrashStates : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSyslinuxMbr))
      GTEST_SKIP() << kSyslinuxMbr << " missing (Debian syslinux-common)";
    if (pcemu::Unicorn() == nullptr) GTEST_SKIP() << pcemu::UnicornProblem();
  }
};

TEST_P(CrashStates, EveryStateAPowerCutLeavesBootsAndLosesNothing) {
  const Operation op = Operations()[GetParam()];
  const Recorded rec = RecordRun(op);
  Judge judge(rec);
  Counts counts;
  for (const Event& e : rec.events) (e.flush ? counts.flushes : counts.events) += 1;
  std::set<std::uint64_t> seen;
  int reported = 0;
  ForEachCrashState(rec, [&](const State& s) {
    if (!seen.insert(Fingerprint(s)).second) return;
    const Verdict v = judge.Of(s, op.createsPartition);
    ++counts.states;
    if (v.old) ++counts.old;
    else if (v.fresh) ++counts.fresh;
    else if (v.bootable) ++counts.between;
    if (!v.unbootable.empty()) ++counts.unbootable;
    if (!v.lost.empty()) ++counts.lost;
    if (!v.misread.empty()) ++counts.misread;
    if (!v.noCopy.empty()) ++counts.noCopy;
    for (const std::string& why : {v.unbootable, v.lost, v.misread, v.noCopy})
      if (!why.empty() && reported++ < 5)
        ADD_FAILURE() << op.name << ": " << why << " [" << Describe(s, rec) << "]";
  });
  PrintHeader();
  PrintRow(op.name, counts);
  EXPECT_GT(counts.states, 1);
  EXPECT_EQ(counts.unbootable + counts.lost + counts.misread + counts.noCopy, 0);
}

std::string NameOf(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  const std::string caption = Operations()[info.param].name;
  for (char c : caption)
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashStates,
                         ::testing::Range(std::size_t{0}, Operations().size()), NameOf);

}  // namespace
}  // namespace varno::test
