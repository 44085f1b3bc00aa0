#include "seeds.h"

#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "trackops/track_plans.h"
#include "fake_disk.h"

namespace varno::fuzz {
namespace {

namespace bm = bootmgr;

void Put(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Image {
  Bytes s1, s2;
};

// Sector d of the test rig's track: a pattern of its own.
Bytes Pattern(int d) {
  Bytes s(kSectorSize);
  for (int i = 0; i < kSectorSize; ++i) s[i] = static_cast<std::uint8_t>(d * 37 + i * 11 + 1);
  return s;
}

std::vector<Image> Images() {
  std::vector<Image> out;
  Bytes empty(kSectorSize, 0);
  test::PutSignature(empty.data());
  out.push_back({empty, Bytes(kSectorSize, 0)});

  Bytes rig = Pattern(1);
  std::fill(rig.begin() + bm::kMbrPartitionTable, rig.begin() + bm::kMbrBootSignature, 0);
  test::PutEntry(rig.data(), 1, 0x80, 0x07, 63, 4000);
  test::PutEntry(rig.data(), 2, 0x00, 0x83, 63 + 4000, 8000);
  test::PutSignature(rig.data());
  out.push_back({rig, Pattern(2)});

  out.push_back({ComposeBootManagerMbr(rig.data()), rig});

  Bytes gpt = empty;
  test::PutEntry(gpt.data(), 1, 0x00, 0xEE, 1, 0xFFFFFFFF);
  out.push_back({gpt, Bytes(kSectorSize, 0x45)});

  Bytes unsigned1 = rig;
  unsigned1[510] = unsigned1[511] = 0;
  out.push_back({unsigned1, Bytes(kSectorSize, 0)});

  Bytes full = empty;
  test::PutEntry(full.data(), 1, 0x80, 0x17, 63, 1000);
  test::PutEntry(full.data(), 2, 0x00, 0x1B, 1063, 1000);
  test::PutEntry(full.data(), 3, 0x00, 0x05, 2063, 1000);
  test::PutEntry(full.data(), 4, 0x00, 0x83, 3063, 1000);
  out.push_back({ComposeBootManagerMbr(full.data()), full});
  return out;
}

Bytes Table(const Bytes& s1) {
  return Bytes(s1.begin() + bm::kMbrPartitionTable, s1.begin() + bm::kMbrBootSignature);
}

}  // namespace

std::vector<Bytes> Seeds(const std::string& target) {
  std::vector<Bytes> seeds;
  const std::vector<Image> images = Images();
  if (target == "Startup") {
    // Geometry 1024 x 255 x 63 and 300 x 16 x 17; scripts: install, remove
    // both ways, create, delete, hide, move.
    const Bytes scripts[] = {
        {4, 0, 0, 0, 0, 0},          // install, then the boxes' first answers
        {5, 0, 0, 0, 1, 0, 0, 0},    // remove from the floppy copy
        {5, 0, 1, 0, 0},             // remove from the MBR copy
        {1, 8, 2, 0, 0},             // create in the first free row: Enter
        {2, 0, 0, 8, 0, 0},          // delete the first row, hide it
        {6, 1, 7, 0, 0, 0},          // move up and down
    };
    int n = 0;
    for (const Image& img : images)
      for (const Bytes& script : scripts) {
        Bytes b;
        const bool small = (n++ % 2) != 0;
        Put(b, small ? 299 : 1023, 2);
        b.push_back(small ? 15 : 254);
        b.push_back(small ? 16 : 62);
        b.push_back(small ? 1 : 0);  // BIOS mode
        b.push_back(bm::ConstSectorView(img.s1.data()).HasManagerSignature() ? 2 : 0);
        Put(b, 0, 4);
        Append(b, img.s1);
        Append(b, img.s2);
        Append(b, script);
        seeds.push_back(b);
      }
    Bytes fast = seeds.front();
    fast[5] |= 8;  // /FASTINST
    seeds.push_back(fast);
  } else if (target == "Restore") {
    for (const Image& img : images)
      for (int sectors : {17, 63}) {
        Bytes b;
        b.push_back(static_cast<std::uint8_t>(sectors - 17));
        Append(b, Table(img.s1));
        Append(b, {0, 0, 0, 0});
        Append(b, img.s2);  // the copy: the original sector 1, then the track
        for (int d = 2; d <= sectors; ++d) Append(b, Pattern(d));
        seeds.push_back(b);
        b.resize(b.size() - 100);  // a copy of the wrong length
        seeds.push_back(b);
      }
  } else if (target == "Config") {
    // Installed sectors, one with users; the dialog: clicks on a run of
    // its controls (one of them OK), and typing into each.
    Bytes withUsers = ComposeBootManagerMbr(images[1].s1.data());
    const bm::SectorView v(withUsers.data());
    v.SetUser(0, "ANNA", "GEHEIM", 0x80 | 0x40 | 0x0F);
    v.SetUser(3, "BOB", "123456", 0x80 | 0x01);
    v.SetModeByte(bm::kModeMultiUser);
    for (const Bytes& s1 : {images[2].s1, withUsers, images[5].s1})
      for (int first = 0; first < 24; first += 6) {
        Bytes b = s1;
        for (int c = first; c < first + 6; ++c) Append(b, {static_cast<std::uint8_t>(c), 0});
        for (int c = first; c < first + 6; ++c)
          Append(b, {static_cast<std::uint8_t>(c), 1, 4, 'N', 'A', 'M', 'E'});
        seeds.push_back(b);
      }
  } else if (target == "Sizer") {
    const char* texts[] = {"100", "1.000,5", " 12,5e2", "-3", "", "0", "999999999999"};
    for (const char* t : texts) {
      Bytes b = {254, 62};
      Put(b, 63, 4);
      Put(b, 1000000, 4);
      const std::string text = t;
      b.push_back(static_cast<std::uint8_t>(text.size()));
      Append(b, Bytes(text.begin(), text.end()));
      // the dialog: type the text, Enter
      b.push_back(0);
      b.push_back(static_cast<std::uint8_t>(text.size()));
      Append(b, Bytes(text.begin(), text.end()));
      b.push_back(2);
      seeds.push_back(b);
    }
  } else if (target == "Script") {
    // Each disk with scripts that install and configure, lay out a table,
    // and take the boot manager off again.
    const char* scripts[] = {
        "boot-manager: installed\nmenu1: \"DOS \\\"6\\\"\"\nbeep: yes\ncountdown: 3\n"
        "mode: multi-user\nuser: chef administrator=yes password=yes\n"
        "user: anna entries=1,3 floppy=no password=no\n",
        "label: dos\nslot1 : start=1008, size=4032, type=83\n"
        "slot2 : start=63, size=945, type=16, bootable\n",
        "label: dos\nslot3 : start=63, size=4000, type=7\nslot1 : start=4063, size=8000, type=83\n"
        "boot-manager: none\n",
        "users: none\nhide-other-primaries: yes\n",
    };
    for (const Image& img : images)
      for (const char* script : scripts) {
        Bytes b = img.s1;
        Append(b, Bytes(script, script + std::char_traits<char>::length(script)));
        seeds.push_back(b);
      }
  }
  return seeds;
}

}  // namespace varno::fuzz
