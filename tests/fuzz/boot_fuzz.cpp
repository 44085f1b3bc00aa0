// The boot code under any sector 1, in the embedded PC of the boot tests: the
// input fills every byte of sector 1 except the call at 000h, the
// signature, the buffer segment word, the loader stub and 55h AAh (without
// those the boot manager would not run at all), then a few bytes choose
// the machine (monochrome adapter, selector plug, disk extensions) and the
// keys. The boot must stay inside its images, its work areas and the BIOS,
// and reach the menu, the login or a start (boot_watch.h).
//
// Built for libFuzzer only (it needs unicorn); the executed main-image
// addresses are fed to libFuzzer as extra coverage counters, so that the
// guest's paths, not only the harness's, steer the search. A run:
//   cmake --build build-fuzz --target varno_fuzz_boot   (configured by tools/fuzz.sh)
//   build-fuzz/tests/fuzz/varno_fuzz_boot -max_total_time=60 -timeout=20 CORPUS_DIR
// It is slow (about ten boots a second under the sanitizers), so the seeded
// variants of tests/boot/random_sector1_test.cpp are what the normal run uses.
#include <cctype>
#include <cstdio>

#include "boot_disk.h"
#include "boot_watch.h"
#include "bootmgr/layout.h"
#include "pcemu/embedded_pc.h"
#include "fuzz_support.h"

namespace varno::fuzz {
namespace {

namespace bm = bootmgr;
namespace bt = boottest;

#ifdef VARNO_LIBFUZZER
__attribute__((used, section("__libfuzzer_extra_counters")))
std::uint8_t guest_counters[bm::kMainImageMaxSize];
#else
std::uint8_t guest_counters[bm::kMainImageMaxSize];
#endif

bool Fixed(std::uint32_t at) {
  return at < bm::kMbrSignature + bm::kMbrSignatureLength ||
         (at >= bm::kMbrBufferSegment && at < bm::kMbrBufferSegment + 2) ||
         (at >= bm::kMbrLoaderStub && at < bm::kMbrLoaderStub + bm::kMbrLoaderStubLength) ||
         at >= bm::kMbrBootSignature;
}

// the users of the table that can be typed: in use, printable when unmasked
std::vector<bt::watch::User> TypableUsers(const std::uint8_t* s1) {
  std::vector<bt::watch::User> users;
  for (int u = 0; u < static_cast<int>(bm::kUserCount); ++u) {
    const std::uint8_t* rec = s1 + bm::UserRecord(u);
    if (!(rec[bm::kUserRights] & bm::kRightInUse)) continue;
    std::string field;
    bool ok = true;
    for (std::uint32_t i = 0; i < bm::kUserCompareLength; ++i) {
      const char c = static_cast<char>(rec[i] ^ bm::kFieldMask);
      ok = ok && std::isprint(static_cast<unsigned char>(c));
      field.push_back(c);
    }
    if (!ok) continue;
    auto trim = [](std::string t) { return t.substr(0, t.find_last_not_of(' ') + 1); };
    users.push_back({trim(field.substr(0, bm::kUserNameLength)),
                     trim(field.substr(bm::kUserNameLength)), rec[bm::kUserRights]});
  }
  return users;
}

}  // namespace

VARNO_FUZZ_TARGET(Boot) {
  Input in(data, size);
  bt::EmbeddedPc pc;
  bt::ComposeBootTrack(pc.hard_disk, bt::DefaultTable());
  auto s1 = pc.hard_disk.Sector(0);
  for (std::uint32_t at = 0; at < bm::kBootSectorSize && !in.Empty(); ++at) {
    const std::uint8_t b = in.Byte();
    if (!Fixed(at)) s1[at] = b;
  }
  const std::uint8_t machine = in.Byte();
  if (machine & 0x01) {
    pc.video.mono_adapter = true;
    pc.SetByte(bm::kBdaVideoMode, 7);
  }
  if (machine & 0x02) {
    pc.plug.attached = true;
    pc.plug.lines = machine >> 4;
  }
  if (machine & 0x04) pc.disk_bios.extensions = false;
  const unsigned key_seed = in.Le32();

  const auto outcome = bt::watch::WatchBoot(pc, TypableUsers(s1.data()), key_seed,
                                            [](std::uint32_t at) {
    if (at >= bm::kAddrMainImage && at < bm::kAddrMainImage + bm::kMainImageMaxSize)
      ++guest_counters[at - bm::kAddrMainImage];
  });
  for (const auto& f : outcome.faults) std::fprintf(stderr, "%s\n", f.c_str());
  FUZZ_CHECK(outcome.faults.empty(), "the boot left its images or work areas, or got nowhere");
  return 0;
}

}  // namespace varno::fuzz
