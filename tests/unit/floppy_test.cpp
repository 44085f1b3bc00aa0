// Drive A: on real media: a directory and a FAT 1.44 MB image (mformat,
// mtools), including write-protected and full ones.
#include "platform/floppy.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include "install_rig.h"

namespace varno {
namespace {

using test::Bytes;
using test::ScratchDir;

// The two media that can stand for drive A:. Each TEST_P below runs once for each of them, so its
// body may use only what holds for both.
enum class Media { Directory, Image };

// Gives each test a fresh, empty medium under its own scratch directory and opens it as a Floppy.
// The helpers go through the Floppy interface and report its status, so one test body serves the
// directory and the image alike.
class FloppyMedia : public ::testing::TestWithParam<Media> {
 protected:
  void SetUp() override {
    path = temp.File("A");
    if (GetParam() == Media::Directory) std::filesystem::create_directory(path);
    else test::MakeFloppyImage(path);
    floppy = OpenFloppy(path);
  }
  // Takes the write permission from the medium itself. The directory keeps its search bits (0555),
  // because without them the files inside could not be reached for reading either.
  void WriteProtect() { chmod(path.c_str(), GetParam() == Media::Image ? 0444 : 0555); }

  // Stores a whole file and answers the first status that is not Ok. Finish must be asked too: a
  // full disk may show only there, after every Append has answered Ok.
  FloppyStatus Write(const std::string& name, const Bytes& bytes) {
    std::unique_ptr<FloppyWriter> w;
    if (FloppyStatus s = floppy->Create(name, w); s != FloppyStatus::Ok) return s;
    // In two pieces, as the backup appends sector after sector.
    const std::size_t half = bytes.size() / 2;
    if (FloppyStatus s = w->Append(bytes.data(), half); s != FloppyStatus::Ok) return s;
    // The remainder rather than half again, so an odd size loses no byte: 5 bytes go as 2 and 3.
    if (FloppyStatus s = w->Append(bytes.data() + half, bytes.size() - half); s != FloppyStatus::Ok)
      return s;
    return w->Finish();
  }
  // Returns the file's bytes, or none when it cannot be opened. An empty result alone does not
  // tell a missing file from an empty one; callers who care pass status, which is set on every
  // path.
  Bytes Read(const std::string& name, FloppyStatus* status = nullptr) {
    std::unique_ptr<FloppyReader> r;
    FloppyStatus s = floppy->OpenBinary(name, r);
    Bytes bytes;
    if (s == FloppyStatus::Ok) {
      bytes.resize(static_cast<std::size_t>(r->Length()));
      s = r->Read(bytes.data(), bytes.size());
    }
    if (status) *status = s;
    return bytes;
  }
  // For media that are in the drive: any status but Ok fails the test here, and the answer is then
  // whatever the call left in exists.
  bool Exists(const std::string& name) {
    bool exists = false;
    EXPECT_EQ(floppy->Exists(name, exists), FloppyStatus::Ok);
    return exists;
  }

  // Declared before floppy, and so destroyed after it: the Floppy is closed before its scratch
  // directory goes.
  ScratchDir temp;
  std::string path;
  std::unique_ptr<Floppy> floppy;
};

// Byte i is i * 7 + seed, cut to 8 bits: seed 1 gives 1, 8, 15. Seeds 1 to 5 differ from each
// other at every position, so the content tells which file was read. The pattern repeats after 256
// bytes.
Bytes Pattern(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

TEST_P(FloppyMedia, WriteReadReplaceRemove) {
  // 17 and 63 sectors of 512 bytes. With different lengths, the read after Replace also shows that
  // the old size is gone.
  const Bytes first = Pattern(8704, 1), second = Pattern(32256, 2);
  EXPECT_FALSE(Exists("BOOTRACK.(!)"));
  ASSERT_EQ(Write("BOOTRACK.(!)", first), FloppyStatus::Ok);
  EXPECT_TRUE(Exists("BOOTRACK.(!)"));
  EXPECT_TRUE(Exists("bootrack.(!)")) << "DOS names ignore case";
  EXPECT_EQ(Read("BOOTRACK.(!)"), first);

  ASSERT_EQ(Write("BOOTRACK.$$$", second), FloppyStatus::Ok);
  ASSERT_EQ(floppy->Replace("BOOTRACK.$$$", "BOOTRACK.(!)"), FloppyStatus::Ok);
  EXPECT_FALSE(Exists("BOOTRACK.$$$"));
  EXPECT_EQ(Read("BOOTRACK.(!)"), second);

  // The first Replace used up the source. The failed second one must leave the target in place,
  // which the successful Remove after it shows.
  EXPECT_EQ(floppy->Replace("BOOTRACK.$$$", "BOOTRACK.(!)"), FloppyStatus::NotFound);
  ASSERT_EQ(floppy->Remove("BOOTRACK.(!)"), FloppyStatus::Ok);
  EXPECT_FALSE(Exists("BOOTRACK.(!)"));
  EXPECT_EQ(floppy->Remove("BOOTRACK.(!)"), FloppyStatus::NotFound);
}

TEST_P(FloppyMedia, OpeningAMissingFileCreatesNothing) {
  FloppyStatus s;
  EXPECT_TRUE(Read("BOOTRACK.(!)", &s).empty());
  EXPECT_EQ(s, FloppyStatus::NotFound);
  EXPECT_FALSE(Exists("BOOTRACK.(!)"));
}

// Every operation that writes has made its change durable before it
// answers: a power cut right after it cannot take the change back (mtools
// itself never flushes the image).
TEST_P(FloppyMedia, EveryWriteIsFlushedBeforeTheOperationAnswers) {
  std::vector<std::string> log;
  // Reopens the same medium with two hooks that note, in order, each change and each flush.
  floppy = OpenFloppy(path, {[&] { log.push_back("changed"); }, [&] { log.push_back("flushed"); }});
  // Whether something was written since the last flush.
  auto pending = [&] {
    // Finds the latest flush from the back; only entries newer than it are then searched for a
    // change. The log "changed, flushed, changed" gives true, "changed, flushed" false. Without a
    // flush the whole log is searched.
    const auto last = std::find(log.rbegin(), log.rend(), "flushed");
    return std::find(log.rbegin(), last, "changed") != last;
  };
  ASSERT_EQ(Write("BOOTRACK.$$$", Pattern(8704, 4)), FloppyStatus::Ok);
  EXPECT_FALSE(pending()) << "the new file";
  ASSERT_EQ(Write("BOOTRACK.(!)", Pattern(8704, 5)), FloppyStatus::Ok);
  ASSERT_EQ(floppy->Replace("BOOTRACK.$$$", "BOOTRACK.(!)"), FloppyStatus::Ok);
  EXPECT_FALSE(pending()) << "the rename";
  ASSERT_EQ(floppy->Remove("BOOTRACK.(!)"), FloppyStatus::Ok);
  EXPECT_FALSE(pending()) << "the removal";
  // Two writes, one rename and one removal need at least a flush each. This also proves that the
  // hooks ran, since pending() is false for an empty log as well.
  EXPECT_GE(std::count(log.begin(), log.end(), "flushed"), 4);
  // Reading writes nothing.
  const std::size_t before = log.size();
  // The file was removed above, so this open finds nothing; it must cause neither a change nor a
  // flush.
  Read("BOOTRACK.(!)");
  EXPECT_EQ(log.size(), before);
}

TEST_P(FloppyMedia, WriteProtection) {
  ASSERT_EQ(Write("BOOTRACK.(!)", Pattern(8704, 3)), FloppyStatus::Ok);
  WriteProtect();
  std::unique_ptr<FloppyWriter> w;
  // The refusal comes from Create, before any data is handed over.
  EXPECT_EQ(floppy->Create("BOOTRACK.$$$", w), FloppyStatus::WriteProtected);
  EXPECT_EQ(floppy->Remove("BOOTRACK.(!)"), FloppyStatus::WriteProtected);
  // An existing file can be read from a protected floppy.
  EXPECT_EQ(Read("BOOTRACK.(!)"), Pattern(8704, 3));
  FloppyStatus s;
  Read("OTHER.BIN", &s);
  // A missing file is still reported as missing, not as write protection.
  EXPECT_EQ(s, FloppyStatus::NotFound);
  EXPECT_FALSE(Exists("OTHER.BIN"));
  EXPECT_TRUE(Exists("BOOTRACK.(!)"));
}

TEST_P(FloppyMedia, NoDiskInTheDrive) {
  // Opening a path that does not exist still yields a Floppy; the empty drive shows only when an
  // operation is tried.
  std::unique_ptr<Floppy> empty = OpenFloppy(temp.File("missing"));
  // Starts as true, so the check below proves that the failed call cleared it.
  bool exists = true;
  EXPECT_EQ(empty->Exists("BOOTRACK.(!)", exists), FloppyStatus::NoDisk);
  EXPECT_FALSE(exists);
  std::unique_ptr<FloppyWriter> w;
  EXPECT_EQ(empty->Create("BOOTRACK.(!)", w), FloppyStatus::NoDisk);
  std::unique_ptr<FloppyReader> r;
  EXPECT_EQ(empty->OpenBinary("BOOTRACK.(!)", r), FloppyStatus::NoDisk);
  EXPECT_EQ(empty->Remove("BOOTRACK.(!)"), FloppyStatus::NoDisk);
  EXPECT_EQ(empty->Replace("A", "B"), FloppyStatus::NoDisk);
  EXPECT_FALSE(std::filesystem::exists(temp.File("missing"))) << "nothing is created";
}

TEST_P(FloppyMedia, TheMediumIsLookedAtAgainAtEveryOperation) {
  // Taking the floppy out and putting it back in.
  const std::string aside = temp.File("aside");
  // After the rename the data still exists but not under its path. A Floppy that kept the medium
  // open from before would go on answering Ok.
  std::filesystem::rename(path, aside);
  bool exists;
  EXPECT_EQ(floppy->Exists("X", exists), FloppyStatus::NoDisk);
  std::filesystem::rename(aside, path);
  EXPECT_EQ(floppy->Exists("X", exists), FloppyStatus::Ok);
}

// The last argument names the runs, as in Floppy/FloppyMedia.WriteProtection/Image, instead of
// numbering them.
INSTANTIATE_TEST_SUITE_P(Floppy, FloppyMedia, ::testing::Values(Media::Directory, Media::Image),
                         [](const auto& info) {
                           return info.param == Media::Directory ? "Directory" : "Image";
                         });

// Runs f on its own thread and waits up to five seconds for it; a call
// that blocks in open() on a FIFO is released by opening the FIFO's other
// end, and counts as a failure.
template <typename F>
bool EndsWithoutBlocking(F f, const std::string& fifo) {
  // The async policy is needed: a deferred call would not start until waited for, and wait_for
  // would never report it ready.
  auto done = std::async(std::launch::async, f);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  // O_RDWR makes this descriptor reader and writer at once, so it releases an open() waiting for
  // either. It stays open until the thread has ended, because f may still write to the caller's
  // variables.
  const int other = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  done.wait();
  if (other >= 0) close(other);
  return false;
}

// Drive A: as a directory holds only regular files of ours: a symbolic
// link under the backup's names is not followed, a FIFO does not block,
// and a stale temporary file from an earlier run is replaced.
TEST(FloppyDirectory, OnlyRegularFilesAreOpened) {
  ScratchDir temp;
  const std::string root = temp.File("A");
  std::filesystem::create_directory(root);
  std::unique_ptr<Floppy> floppy = OpenFloppy(root);
  const std::string victim = temp.File("victim");
  const Bytes kept(8704, 0x5A);

  for (const char* name : {"BOOTRACK.$$$", "BOOTRACK.(!)"}) {
    SCOPED_TRACE(name);
    test::WriteHostFile(victim, kept);
    std::filesystem::create_symlink(victim, root + "/" + name);
    std::unique_ptr<FloppyWriter> w;
    EXPECT_NE(floppy->Create(name, w), FloppyStatus::Ok);
    // Should Create hand out a writer despite its status, it is used to the end, so that a write
    // through the link would show in the victim.
    if (w) {
      const Bytes track(8704, 0x11);
      w->Append(track.data(), track.size());
      w->Finish();
    }
    std::unique_ptr<FloppyReader> r;
    EXPECT_NE(floppy->OpenBinary(name, r), FloppyStatus::Ok) << "not read through the link";
    EXPECT_EQ(test::ReadHostFile(victim), kept) << "the link's target is untouched";
    // Removes the link, not its target, and frees the name for the FIFO made below.
    std::filesystem::remove(root + "/" + name);
  }

  for (const char* name : {"BOOTRACK.$$$", "BOOTRACK.(!)"}) {
    SCOPED_TRACE(name);
    const std::string fifo = root + "/" + name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Both start as Ok, the value the checks below reject, so they pass only if the calls really
    // stored another status.
    FloppyStatus created = FloppyStatus::Ok, opened = FloppyStatus::Ok;
    EXPECT_TRUE(EndsWithoutBlocking(
        [&] {
          std::unique_ptr<FloppyWriter> w;
          created = floppy->Create(name, w);
        },
        fifo));
    EXPECT_TRUE(EndsWithoutBlocking(
        [&] {
          std::unique_ptr<FloppyReader> r;
          opened = floppy->OpenBinary(name, r);
        },
        fifo));
    EXPECT_NE(created, FloppyStatus::Ok);
    EXPECT_NE(opened, FloppyStatus::Ok);
    std::filesystem::remove(fifo);
  }

  // A regular file left under the temporary name is replaced.
  test::WriteHostFile(root + "/BOOTRACK.$$$", Bytes(100, 0x77));
  std::unique_ptr<FloppyWriter> w;
  ASSERT_EQ(floppy->Create("BOOTRACK.$$$", w), FloppyStatus::Ok);
  const Bytes track(8704, 0x22);
  ASSERT_EQ(w->Append(track.data(), track.size()), FloppyStatus::Ok);
  ASSERT_EQ(w->Finish(), FloppyStatus::Ok);
  // Comparing the whole file shows that none of the 100 old bytes remain.
  EXPECT_EQ(test::ReadHostFile(root + "/BOOTRACK.$$$"), track);
}

TEST(FloppyImage, FullImageReportsDiskFullAndKeepsNoPartialFile) {
  ScratchDir temp;
  const std::string image = temp.File("full.ima");
  test::MakeFloppyImage(image);
  // The file takes 2,833 sectors of 512 bytes and leaves 14, while the track written below needs
  // 17.
  test::PutImageFile(image, "BIG.BIN", Bytes(1450000, 0xAA));  // 7,168 bytes stay free
  std::unique_ptr<Floppy> floppy = OpenFloppy(image);
  std::unique_ptr<FloppyWriter> w;
  ASSERT_EQ(floppy->Create("BOOTRACK.$$$", w), FloppyStatus::Ok);
  const Bytes track(8704, 0x11);
  // Append still answers Ok here; the shortage is reported by Finish, and the listing then shows
  // that no part of the file stayed behind.
  ASSERT_EQ(w->Append(track.data(), track.size()), FloppyStatus::Ok);
  EXPECT_EQ(w->Finish(), FloppyStatus::DiskFull);
  EXPECT_EQ(test::ImageListing(image), (std::vector<std::string>{"BIG.BIN"}));
}

TEST(FloppyImage, NotAFatImageIsAnIoError) {
  ScratchDir temp;
  const std::string image = temp.File("junk.ima");
  test::WriteHostFile(image, Bytes(1000, 0x5A));
  std::unique_ptr<Floppy> floppy = OpenFloppy(image);
  bool exists = true;
  // A medium that is present but unreadable is told apart from an empty drive, which would be
  // NoDisk.
  EXPECT_EQ(floppy->Exists("BOOTRACK.(!)", exists), FloppyStatus::IoError);
  std::unique_ptr<FloppyReader> r;
  EXPECT_NE(floppy->OpenBinary("BOOTRACK.(!)", r), FloppyStatus::Ok);
  EXPECT_EQ(test::ReadHostFile(image), Bytes(1000, 0x5A));
}

TEST(FloppyImage, PathsReachMtoolsAsTheyAreWithoutAShell) {
  // mtools itself hands names with such characters to a shell; the image
  // must reach it by a name that holds none.
  ScratchDir temp;
  // Each form of shell syntax would create a marker file of its own, so a failure tells which one
  // was run.
  const std::string image = temp.File("a b;touch PWNED;$(touch PWNED2)`touch PWNED3`.ima");
  test::MakeFloppyImage(temp.File("plain.ima"));
  std::filesystem::rename(temp.File("plain.ima"), image);
  std::unique_ptr<Floppy> floppy = OpenFloppy(image);
  std::unique_ptr<FloppyWriter> w;
  ASSERT_EQ(floppy->Create("BOOTRACK.$$$", w), FloppyStatus::Ok);
  const Bytes bytes(512, 0x42);
  ASSERT_EQ(w->Append(bytes.data(), bytes.size()), FloppyStatus::Ok);
  ASSERT_EQ(w->Finish(), FloppyStatus::Ok);
  ASSERT_EQ(floppy->Replace("BOOTRACK.$$$", "BOOTRACK.(!)"), FloppyStatus::Ok);
  std::unique_ptr<FloppyReader> r;
  ASSERT_EQ(floppy->OpenBinary("BOOTRACK.(!)", r), FloppyStatus::Ok);
  Bytes back(static_cast<std::size_t>(r->Length()));
  ASSERT_EQ(r->Read(back.data(), back.size()), FloppyStatus::Ok);
  EXPECT_EQ(back, bytes);
  // Back to a plain name, so the listing helper does not have to cope with the odd one.
  std::filesystem::rename(image, temp.File("plain.ima"));
  EXPECT_EQ(test::ImageListing(temp.File("plain.ima")), (std::vector<std::string>{"BOOTRACK.(!)"}));
  // A relative touch lands in the working directory of whichever shell ran it, so both the scratch
  // directory and the test's own are searched.
  for (const char* name : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(std::filesystem::exists(temp.File(name))) << name;
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
}

}  // namespace
}  // namespace varno
