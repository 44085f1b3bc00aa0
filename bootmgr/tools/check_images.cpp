// Checks that the assembled boot images carry their fields where layout.h
// says, and prints each image's size against its budget. Run by the build
// after NASM; a failed check fails the build.
//
// Usage: check_images mbr.bin screen.bin main.bin [stamp]
// With a stamp file it only checks (and writes the stamp); without, it
// checks and prints the sizes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bootmgr/layout.h"

using namespace varno::bootmgr;

namespace {

// Shared by Check and Load and read once at the end of main, so a failed check does not stop the
// later ones and one run can report several problems.
int failures = 0;

// Reports and counts a failure but returns normally. A caller whose next steps depend on the
// condition has to test it again itself, as the size tests in CheckMbr and CheckScreen do.
void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "check_images: %s\n", what.c_str());
    ++failures;
  }
}

// A file that cannot be opened is counted here and comes back empty, so the size check on that
// image fails as well and adds a second message.
std::vector<std::uint8_t> Load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "check_images: cannot read %s\n", path);
    ++failures;
    return {};
  }
  // Stream-buffer iterators take the bytes raw; formatted reading would skip those that look like
  // white space.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An offset as the messages write it: "073h".
std::string Hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "%03Xh", v);
  return text;
}

// Builds the tail of a size message: 510, 512 and "not" give "510 bytes, not 512".
std::string Bytes(std::size_t have, unsigned want, const char* relation) {
  return std::to_string(have) + " bytes, " + relation + " " + std::to_string(want);
}

// Reads a little-endian word: 34h 12h gives 0x1234. Past the end it returns a value wider than 16
// bits, which no stored word can equal, so the comparison fails without an out-of-range read.
unsigned Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return at + 1 < b.size() ? b[at] | (b[at + 1] << 8) : 0xFFFFFFFFu;
}

void CheckMbr(const std::vector<std::uint8_t>& m) {
  Check(m.size() == kMbrTemplateSize, "MBR template is " + Bytes(m.size(), kMbrTemplateSize, "not"));
  if (m.size() != kMbrTemplateSize) return;
  Check(m[kMbrCall] == kMbrCallOpcode && Word(m, kMbrCall + 1) == kMbrCallDisplacement,
        "no call to the loader stub at " + Hex(kMbrCall));
  Check(std::memcmp(&m[kMbrSignature], kSignatureText, kMbrSignatureLength) == 0, "signature not at " + Hex(kMbrSignature));
  Check(std::memcmp(&m[kMbrVersionText], kVersionText, kMbrVersionTextLength) == 0, "version text not at " + Hex(kMbrVersionText));
  Check(m[kMbrOptionByte] == kDefaultOptionByte, "option byte at " + Hex(kMbrOptionByte) + " is not the default");
  Check(Word(m, kMbrBufferSegment) == kDefaultBufferSegment, "buffer segment word at " + Hex(kMbrBufferSegment) + " is not the default");
  const char* names[] = {kDefaultEntryName1, kDefaultEntryName2, kDefaultEntryName3, kDefaultEntryName4};
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* r = &m[EntryNameRecord(i)];
    std::string text(reinterpret_cast<const char*>(r + kEntryNameText), kEntryNameTextLength);
    std::string want = names[i];
    want.resize(kEntryNameTextLength, ' ');
    Check(r[kEntryNameAttr] == kEntryNameAttribute && text == want && r[kEntryNameEnd] == 0,
          "entry-name record " + std::to_string(i + 1) + " is not the default");
  }
  Check(m[kMbrCountdownDigit] == kDefaultCountdownDigit, "countdown digit at " + Hex(kMbrCountdownDigit));
  Check(m[kMbrModeByte] == kDefaultModeByte, "mode byte at " + Hex(kMbrModeByte));
  for (int u = 0; u < static_cast<int>(kUserCount); ++u) {
    const std::uint8_t* r = &m[UserRecord(u)];
    bool ok = r[kUserRights] == 0 && r[kUserReserved] == 0;
    for (unsigned k = 0; k < kUserCompareLength; ++k) ok = ok && r[k] == ' ';
    Check(ok, "user record " + std::to_string(u + 1) + " is not empty");
  }
  const std::uint8_t* stub = &m[kMbrLoaderStub];
  Check(stub[0] == 0xFA, "loader stub at " + Hex(kMbrLoaderStub) + " does not begin with CLI");
  // push ds, push bx (0000h, the main image's offset), retf; then the
  // message of a failed read, as long as the sector number in CX.
  const std::uint8_t far_return[] = {0x1E, 0x53, 0xCB};
  const std::uint8_t* message = stub + kMbrLoaderStubLength - kSectorMainImage;
  Check(std::memcmp(message - 3, far_return, 3) == 0,
        "loader stub does not leave by the far return to 0000:" + Hex(kAddrMainImage) +
            " before its message");
  Check(std::all_of(message, stub + kMbrLoaderStubLength,
                    [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }),
        "loader stub does not end with its message");
}

void CheckScreen(const std::vector<std::uint8_t>& s) {
  Check(s.size() == kScreenBlockSize, "screen block is " + Bytes(s.size(), kScreenBlockSize, "not"));
  if (s.size() != kScreenBlockSize) return;
  const unsigned want[4][3] = {{kWindowMenuOffset, kWindowMenuWidth, kWindowMenuHeight},
                               {kWindowFloppyOffset, kWindowFloppyWidth, kWindowFloppyHeight},
                               {kWindowMessageOffset, kWindowMessageWidth, kWindowMessageHeight},
                               {kWindowLoginOffset, kWindowLoginWidth, kWindowLoginHeight}};
  for (int w = 0; w < 4; ++w) {
    std::size_t e = kWindowTable + kWindowTableEntrySize * w;
    Check(Word(s, e + kWinOffset) == want[w][0] && Word(s, e + kWinWidth) == want[w][1] &&
              Word(s, e + kWinHeight) == want[w][2],
          "window table entry " + std::to_string(w) + " differs from the layout");
    // Uses the layout's offset, not the one in the image, so a wrong table entry cannot misdirect
    // the reads that follow.
    std::size_t img = want[w][0];
    // Each cell is a character byte and an attribute byte. A 10 by 3 window has 30 cells, so its
    // last one starts 58 bytes after the first.
    std::size_t last = img + 2 * (want[w][1] * want[w][2] - 1);
    // DAh and D9h are the upper-left and lower-right single-line corners of code page 437.
    Check(s[img] == 0xDA && s[img + 1] == kAttrBody && s[last] == 0xD9 && s[last + 1] == kAttrBody,
          "window " + std::to_string(w) + " does not begin and end with its frame corners");
  }
}

}  // namespace

// Returns 2 for wrong usage, 1 if anything failed and 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: check_images mbr.bin screen.bin main.bin [stamp]\n");
    return 2;
  }
  auto mbr = Load(argv[1]);
  auto screen = Load(argv[2]);
  auto main_image = Load(argv[3]);
  CheckMbr(mbr);
  CheckScreen(screen);
  // Unlike the other two images, this one has an upper limit and no fixed size; an empty one fails
  // too.
  Check(!main_image.empty() && main_image.size() <= kMainImageMaxSize,
        "main image is " + Bytes(main_image.size(), kMainImageMaxSize, "budget"));
  // Comes before the failure test, so the sizes appear even when a check failed. The signed
  // subtraction lets an image 100 bytes over budget show as -100 free.
  if (argc == 4)  // the stamp run stays quiet; the sizes run prints
    std::printf("boot images: MBR template %zu/%u bytes, screen block %zu/%u bytes, "
              "main image %zu/%u bytes (%ld free)\n",
              mbr.size(), kMbrTemplateSize, screen.size(), kScreenBlockSize, main_image.size(),
              kMainImageMaxSize, static_cast<long>(kMainImageMaxSize) - static_cast<long>(main_image.size()));
  if (failures) return 1;
  // Reached only with no failures, so a failed run neither creates nor updates the stamp.
  if (argc > 4) std::ofstream(argv[4]) << "ok\n";
  return 0;
}
