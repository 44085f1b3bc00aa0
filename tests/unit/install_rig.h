// What the installation, backup and removal tests share: a disk with a
// recognisable boot track, the program over it, real floppies (a directory or
// a FAT image made with mformat) and a floppy that fails on demand.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "dialogs/notice.h"
#include "platform/floppy.h"
#include "platform/processes.h"
#include "disk_test_files.h"
#include "fake_disk.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 1.44 MB FAT floppy image, formatted by mformat.
inline void MakeFloppyImage(const std::string& path) {
  ASSERT_EQ(RunProcess({"mformat", "-C", "-f", "1440", "-i", path, "::"}, nullptr, nullptr), 0);
}

// A file of the floppy image, read through mtools; empty when it is missing.
inline Bytes ImageFile(const std::string& image, const std::string& name, bool* exists = nullptr) {
  ScratchDir out;
  const int rc = RunProcess({"mcopy", "-i", image, "::" + name, out.File("f")}, nullptr, nullptr);
  if (exists) *exists = rc == 0;
  return rc == 0 ? ReadHostFile(out.File("f")) : Bytes{};
}

inline void PutImageFile(const std::string& image, const std::string& name, const Bytes& bytes) {
  ScratchDir in;
  WriteHostFile(in.File("f"), bytes);
  ASSERT_EQ(RunProcess({"mcopy", "-o", "-i", image, in.File("f"), "::" + name}, nullptr, nullptr), 0);
}

// The files in the root directory of a FAT12/16 floppy image, as the
// image's own bytes say (not through mtools, which the program reads it
// with): "NAME.EXT" of every entry in use, labels and long-name parts left
// out. With each name's byte offset of its entry and of its first cluster's
// data.
struct ImageRootEntry {
  std::string name;
  long entry = 0, data = 0;
};
inline std::vector<ImageRootEntry> ImageRootDirectory(const Bytes& image) {
  std::vector<ImageRootEntry> out;
  if (image.size() < 512) return out;
  auto word = [&](std::size_t at) { return image[at] | (image[at + 1] << 8); };
  const long bytesPerSector = word(11), sectorsPerCluster = image[13], reserved = word(14);
  const long fats = image[16], rootEntries = word(17), sectorsPerFat = word(22);
  const long root = (reserved + fats * sectorsPerFat) * bytesPerSector;
  for (long i = 0; i < rootEntries; ++i) {
    const long at = root + i * 32;
    if (static_cast<std::size_t>(at + 32) > image.size() || image[at] == 0) break;
    const std::uint8_t attributes = image[at + 11];
    if (image[at] == 0xE5 || attributes == 0x0F || (attributes & 0x08) != 0) continue;
    auto field = [&](long from, long length) {
      std::string s(image.begin() + from, image.begin() + from + length);
      return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    const std::string ext = field(at + 8, 3);
    out.push_back({field(at, 8) + (ext.empty() ? "" : "." + ext), at,
                   root + rootEntries * 32 +
                       (word(at + 26) - 2) * sectorsPerCluster * bytesPerSector});
  }
  return out;
}

inline std::vector<std::string> ImageListing(const std::string& image) {
  std::vector<std::string> names;
  for (const ImageRootEntry& e : ImageRootDirectory(ReadHostFile(image))) names.push_back(e.name);
  return names;
}

// The root-directory entry of `name` (8.3, upper case) in a FAT12/16 floppy
// image, as a byte offset into the image; -1 when there is none. With the
// offset of the first byte of the file's first cluster in dataOffset.
inline long ImageDirectoryEntry(const Bytes& image, const std::string& name,
                                long* dataOffset = nullptr) {
  for (const ImageRootEntry& e : ImageRootDirectory(image)) {
    if (e.name != name) continue;
    if (dataOffset) *dataOffset = e.data;
    return e.entry;
  }
  return -1;
}

// Spoils the file `name` on the image behind mtools' back: its start
// cluster 0 (the chain gone, the length kept), or one byte of its data.
inline void SpoilImageFile(const std::string& image, const std::string& name, bool chain) {
  Bytes bytes = ReadHostFile(image);
  long data = -1;
  const long entry = ImageDirectoryEntry(bytes, name, &data);
  ASSERT_GE(entry, 0) << name << " not on the image";
  if (chain) {
    bytes[entry + 26] = bytes[entry + 27] = 0;
  } else {
    bytes[data + 100] ^= 0x01;
  }
  WriteHostFile(image, bytes);
}

// Wraps a floppy and fails the n-th append, read, finish or replace
// (1-based, counted over the whole life of the wrapper).
class FaultyFloppy : public Floppy {
 public:
  explicit FaultyFloppy(Floppy& inner) : inner_(inner) {}
  int failAppend = 0, failRead = 0;
  bool failFinish = false, failReplace = false;
  // Replace deletes the old file and then fails, as a FAT floppy can.
  bool replaceLosesTarget = false;
  // Runs after a finish that reported success, with the file's name: a test
  // spoils there what the floppy claims to have written.
  std::function<void(const std::string& name)> afterFinish;
  FloppyStatus status = FloppyStatus::IoError;
  int appends = 0, readCalls = 0;

  FloppyStatus Exists(const std::string& name, bool& exists) override {
    return inner_.Exists(name, exists);
  }
  FloppyStatus Create(const std::string& name, std::unique_ptr<FloppyWriter>& file) override {
    std::unique_ptr<FloppyWriter> inner;
    const FloppyStatus s = inner_.Create(name, inner);
    if (s == FloppyStatus::Ok) file = std::make_unique<Writer>(*this, std::move(inner), name);
    return s;
  }
  FloppyStatus OpenBinary(const std::string& name, std::unique_ptr<FloppyReader>& file) override {
    std::unique_ptr<FloppyReader> inner;
    const FloppyStatus s = inner_.OpenBinary(name, inner);
    if (s == FloppyStatus::Ok) file = std::make_unique<Reader>(*this, std::move(inner));
    return s;
  }
  FloppyStatus Remove(const std::string& name) override { return inner_.Remove(name); }
  FloppyStatus Replace(const std::string& from, const std::string& to) override {
    if (replaceLosesTarget) {
      inner_.Remove(to);
      return status;
    }
    return failReplace ? status : inner_.Replace(from, to);
  }

 private:
  struct Writer : FloppyWriter {
    Writer(FaultyFloppy& o, std::unique_ptr<FloppyWriter> w, std::string n)
        : owner(o), inner(std::move(w)), name(std::move(n)) {}
    FloppyStatus Append(const std::uint8_t* data, std::size_t length) override {
      if (++owner.appends == owner.failAppend) return owner.status;
      return inner->Append(data, length);
    }
    FloppyStatus Finish() override {
      // A failing finish leaves a partial file behind, as a full floppy does.
      const FloppyStatus s = inner->Finish();
      if (s == FloppyStatus::Ok && !owner.failFinish && owner.afterFinish) owner.afterFinish(name);
      return owner.failFinish ? owner.status : s;
    }
    FaultyFloppy& owner;
    std::unique_ptr<FloppyWriter> inner;
    std::string name;
  };
  struct Reader : FloppyReader {
    Reader(FaultyFloppy& o, std::unique_ptr<FloppyReader> r) : owner(o), inner(std::move(r)) {}
    std::int64_t Length() const override { return inner->Length(); }
    FloppyStatus Read(std::uint8_t* data, std::size_t length) override {
      if (++owner.readCalls == owner.failRead) return owner.status;
      return inner->Read(data, length);
    }
    FaultyFloppy& owner;
    std::unique_ptr<FloppyReader> inner;
  };
  Floppy& inner_;
};

// Sector d (1-based) of cylinder 0, head 0 before anything happened: a
// pattern of its own per sector; sector 1 carries a partition table and
// the signature.
inline Bytes TrackPattern(int d) {
  Bytes s(kSectorSize);
  for (int i = 0; i < kSectorSize; ++i) s[i] = static_cast<std::uint8_t>(d * 37 + i * 11 + 1);
  return s;
}

// Drive A: of a rig: whatever the test puts at floppyPath() (a directory, a
// FAT image or nothing) in a scratch directory, opened as the program opens
// it and wrapped in a FaultyFloppy.
struct FloppyDriveA {
  std::string floppyPath() const { return temp.File("A"); }
  // Opens drive A: as it is now; the floppy for app.services.floppy.
  Floppy* OpenDriveA() {
    drive = OpenFloppy(floppyPath());
    faulty = std::make_unique<FaultyFloppy>(*drive);
    return faulty.get();
  }
  ScratchDir temp;
  std::unique_ptr<Floppy> drive;
  std::unique_ptr<FaultyFloppy> faulty;
};

// The service sees the disk through a CorruptingDisk (corrupting), which
// changes nothing until a test names the sector to corrupt.
struct InstallRig : ProgramRig<ScriptedUi, RecordingMachine, CorruptingDisk>, FloppyDriveA {
  explicit InstallRig(int sectorsPerTrack = 63, int heads = 16, int cylinders = 200)
      : ProgramRig(FakeDisk(cylinders, heads, sectorsPerTrack)) {
    for (int d = 1; d <= sectorsPerTrack; ++d) disk.SetSector(d - 1, TrackPattern(d));
    std::uint8_t* mbr = disk.Sector(0);
    for (int i = 0x1BE; i < 0x1FE; ++i) mbr[i] = 0;
    PutEntry(mbr, 1, 0x80, 0x07, sectorsPerTrack, 4000);
    PutEntry(mbr, 2, 0x00, 0x83, sectorsPerTrack + 4000, 8000);
    PutSignature(mbr);
    // Beyond the track: must never change.
    disk.SetSector(sectorsPerTrack, Bytes(kSectorSize, 0xC3));
    Remember();
  }
  ~InstallRig() { CloseNotice(ui); }

  CorruptingDisk& corrupting = layer;

  // Drive A: as a directory, an image, or nothing at that path.
  void DirectoryFloppy() {
    std::filesystem::create_directory(floppyPath());
    Attach();
  }
  void ImageFloppy() {
    MakeFloppyImage(floppyPath());
    Attach();
  }
  void EmptyDrive() { Attach(); }
  void Attach() { app.services.floppy = OpenDriveA(); }
  bool isImage() const {
    return std::filesystem::is_regular_file(floppyPath());
  }
  Bytes Backup(bool* exists = nullptr) {
    if (isImage()) return ImageFile(floppyPath(), "BOOTRACK.(!)", exists);
    const std::string path = floppyPath() + "/BOOTRACK.(!)";
    if (exists) *exists = std::filesystem::exists(path);
    return ReadHostFile(path);
  }
  void PutBackup(const Bytes& bytes, const std::string& name = "BOOTRACK.(!)") {
    if (isImage()) PutImageFile(floppyPath(), name, bytes);
    else WriteHostFile(floppyPath() + "/" + name, bytes);
  }
  std::vector<std::string> FloppyNames() {
    if (isImage()) return ImageListing(floppyPath());
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(floppyPath()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void WriteProtect() { chmod(floppyPath().c_str(), isImage() ? 0444 : 0555); }

  Bytes Sector(int d) { return disk.SectorCopy(d - 1); }
  Bytes Track(int sectors) {
    Bytes t;
    for (int d = 1; d <= sectors; ++d) {
      const Bytes s = Sector(d);
      t.insert(t.end(), s.begin(), s.end());
    }
    return t;
  }
  // The track as Remember found it.
  Bytes OriginalTrack(int sectors) {
    return Bytes(originalTrack.begin(), originalTrack.begin() + std::min<std::size_t>(
                                            originalTrack.size(), std::size_t(sectors) * 512));
  }
  // Call after changing the track in a test's set-up.
  void Remember() {
    originalSector1 = Sector(1);
    originalTrack = Track(disk.geometry.SectorsPerTrack);
  }
  // A disk as most are: nothing behind the MBR in sectors 2-17 (no other
  // loader's code that the installation would stop at).
  void ClearLoaderArea() {
    for (int d = 2; d <= 17 && d <= disk.geometry.SectorsPerTrack; ++d)
      disk.SetSector(d - 1, Bytes(kSectorSize, 0));
    Remember();
  }
  Bytes originalSector1, originalTrack;

  // Texts of the notice label at every redraw.
  std::vector<std::string> NoticeTexts() {
    std::vector<std::string> texts;
    for (const ui::Form& f : ui.updates["Hinweis"]) texts.push_back(f("HwLbl").text);
    return texts;
  }
  std::vector<std::string> NoticeCaptions() {
    std::vector<std::string> captions;
    for (const ui::Form& f : ui.updates["Hinweis"]) captions.push_back(f.caption);
    return captions;
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const ShownMessage& m : ui.messages) titles.push_back(m.title);
    return titles;
  }
};

}  // namespace varno::test
