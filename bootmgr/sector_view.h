// Typed access to a 512-byte sector in the layout of the boot-manager MBR:
// the partition table, the configuration block, the entry names and the
// user table. Every offset comes from layout.h; this view adds none.
//
//   std::array<std::uint8_t, 512> s = ...;
//   bootmgr::SectorView v(s.data());
//   v.SetType(0, 0x06);                    // partition-table entry 1
//   bootmgr::ConstSectorView c(s.data());  // read-only view of the same
//
// Indexes are 0-based everywhere: entry i = 0..3, user u = 0..9.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "bootmgr/layout.h"

namespace varno::bootmgr {

// A little-endian 32-bit field (the sector's, or any BIOS buffer's).
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// A CHS address as an MBR entry packs it: head; sector in bits 0-5 with
// cylinder bits 8-9 in bits 6-7; cylinder bits 0-7.
struct Chs {
  std::uint8_t head = 0, sectorCyl = 0, cylinder = 0;

  // Cylinders of 1024 or more keep only their low ten bits.
  static constexpr Chs Pack(std::int64_t cyl, int hd, int sec) {
    const auto c = static_cast<std::uint32_t>(cyl) & 0x3FF;
    return {static_cast<std::uint8_t>(hd),
            static_cast<std::uint8_t>((sec & 0x3F) | ((c & 0x300) >> 2)),
            static_cast<std::uint8_t>(c & 0xFF)};
  }
  constexpr int Cylinder() const { return cylinder | ((sectorCyl & 0xC0) << 2); }
  constexpr int Sector() const { return sectorCyl & 0x3F; }
  constexpr int Head() const { return head; }
  friend constexpr bool operator==(const Chs&, const Chs&) = default;
};

template <typename Byte>
class BasicSectorView {
  static constexpr bool kMutable = !std::is_const_v<Byte>;

 public:
  explicit BasicSectorView(Byte* sector) : s_(sector) {}
  Byte* data() const { return s_; }

  // ---- partition table ------------------------------------------------
  std::uint8_t Status(int i) const { return s_[Entry(i) + kPartStatus]; }
  std::uint8_t Type(int i) const { return s_[Entry(i) + kPartType]; }
  Chs StartChs(int i) const { return GetChs(Entry(i) + kPartStartHead); }
  Chs EndChs(int i) const { return GetChs(Entry(i) + kPartEndHead); }
  std::uint32_t StartLba(int i) const { return Le32(Entry(i) + kPartStartLba); }
  std::uint32_t SectorCount(int i) const { return Le32(Entry(i) + kPartSectorCount); }
  bool IsActive(int i) const { return Status(i) == kPartActive; }
  // An entry is in use when its type is not 0.
  bool InUse(int i) const { return Type(i) != 0; }

  void SetStatus(int i, std::uint8_t v) const requires kMutable { s_[Entry(i) + kPartStatus] = v; }
  void SetType(int i, std::uint8_t v) const requires kMutable { s_[Entry(i) + kPartType] = v; }
  void SetStartChs(int i, Chs c) const requires kMutable { PutChs(Entry(i) + kPartStartHead, c); }
  void SetEndChs(int i, Chs c) const requires kMutable { PutChs(Entry(i) + kPartEndHead, c); }
  void SetStartLba(int i, std::uint32_t v) const requires kMutable { PutLe32(Entry(i) + kPartStartLba, v); }
  void SetSectorCount(int i, std::uint32_t v) const requires kMutable {
    PutLe32(Entry(i) + kPartSectorCount, v);
  }
  // All 16 bytes of entry i to 0.
  void ClearEntry(int i) const requires kMutable { std::memset(s_ + Entry(i), 0, kPartitionEntrySize); }
  // The 16 raw bytes of entry i, e.g. to swap two entries.
  const Byte* EntryBytes(int i) const { return s_ + Entry(i); }
  void SwapEntries(int i, int j) const requires kMutable {
    std::swap_ranges(s_ + Entry(i), s_ + Entry(i) + kPartitionEntrySize, s_ + Entry(j));
  }
  // The four entries of another sector over those of this one.
  void CopyPartitionTable(BasicSectorView<const std::uint8_t> from) const requires kMutable {
    std::memcpy(s_ + Entry(0), from.EntryBytes(0), kPartitionEntryCount * kPartitionEntrySize);
  }
  // Bytes 1B8h-1BDh of another sector over those of this one: the disk
  // identifier (what PARTUUID= and Windows find their disk by) and the two
  // bytes behind it, which no operation of ours changes.
  void CopyDiskIdentifier(BasicSectorView<const std::uint8_t> from) const requires kMutable {
    std::memcpy(s_ + kMbrKept, from.data() + kMbrKept, kMbrKeptLength);
  }

  // ---- signatures -----------------------------------------------------
  // 55h AAh at the end of the sector.
  bool HasBootSignature() const {
    return s_[kMbrBootSignature] == 0x55 && s_[kMbrBootSignature + 1] == 0xAA;
  }
  void SetBootSignature() const requires kMutable {
    s_[kMbrBootSignature] = 0x55;
    s_[kMbrBootSignature + 1] = 0xAA;
  }
  // A boot manager of this kind, any version: "VARNOTRK" at 003h, or at 002h.
  bool HasManagerSignature() const {
    return TextAt(kMbrSignature, kSignatureWordText) || TextAt(kMbrSignature - 1, kSignatureWordText);
  }
  // ... and of this version: "_V1.6" behind it.
  bool HasThisVersion() const { return HasManagerSignature() && TextAt(kMbrVersionText, kVersionText); }

  // ---- configuration block ------------------------------------------
  std::uint8_t OptionByte() const { return s_[kMbrOptionByte]; }
  std::uint8_t CountdownDigit() const { return s_[kMbrCountdownDigit]; }
  std::uint8_t ModeByte() const { return s_[kMbrModeByte]; }
  void SetOptionByte(std::uint8_t v) const requires kMutable { s_[kMbrOptionByte] = v; }
  void SetCountdownDigit(std::uint8_t v) const requires kMutable { s_[kMbrCountdownDigit] = v; }
  void SetModeByte(std::uint8_t v) const requires kMutable { s_[kMbrModeByte] = v; }

  // The 20 name characters of entry-name record i (code page 437, padded).
  std::string EntryName(int i) const { return Bytes(EntryNameText(i), kEntryNameTextLength); }
  // Pads with spaces or cuts to 20; the attribute and terminator stay.
  void SetEntryName(int i, std::string_view cp437) const requires kMutable {
    PutPadded(EntryNameText(i), kEntryNameTextLength, cp437, 0);
  }

  // ---- user table (stored XOR kFieldMask) ----------------------------
  // Name and password in plain form, padding spaces included.
  std::string UserName(int u) const { return Unmasked(UserRecord(u) + kUserName, kUserNameLength); }
  std::string UserPassword(int u) const {
    return Unmasked(UserRecord(u) + kUserPassword, kUserPasswordLength);
  }
  std::uint8_t UserRights(int u) const { return s_[UserRecord(u) + kUserRights]; }
  bool UserInUse(int u) const { return (UserRights(u) & kRightInUse) != 0; }
  // Pads name to 8 and password to 6 with spaces (cutting longer texts),
  // masks both, and stores the rights byte as given (bytes 0..14).
  void SetUser(int u, std::string_view name, std::string_view password, std::uint8_t rights) const
      requires kMutable {
    PutPadded(UserRecord(u) + kUserName, kUserNameLength, name, kFieldMask);
    PutPadded(UserRecord(u) + kUserPassword, kUserPasswordLength, password, kFieldMask);
    s_[UserRecord(u) + kUserRights] = rights;
  }
  // The masked 14 bytes as they lie on the disk.
  std::string UserStoredBytes(int u) const { return Bytes(UserRecord(u), kUserCompareLength); }

 private:
  static constexpr std::uint32_t Entry(int i) { return PartitionEntry(i); }
  Chs GetChs(std::uint32_t o) const { return {s_[o], s_[o + 1], s_[o + 2]}; }
  void PutChs(std::uint32_t o, Chs c) const requires kMutable {
    s_[o] = c.head;
    s_[o + 1] = c.sectorCyl;
    s_[o + 2] = c.cylinder;
  }
  std::uint32_t Le32(std::uint32_t o) const { return ReadLe32(s_ + o); }
  void PutLe32(std::uint32_t o, std::uint32_t v) const requires kMutable {
    for (int k = 0; k < 4; ++k) s_[o + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  bool TextAt(std::uint32_t o, const char* text) const {
    return std::memcmp(s_ + o, text, std::strlen(text)) == 0;
  }
  std::string Bytes(std::uint32_t o, std::uint32_t n) const {
    return std::string(reinterpret_cast<const char*>(s_ + o), n);
  }
  std::string Unmasked(std::uint32_t o, std::uint32_t n) const {
    std::string t = Bytes(o, n);
    for (char& c : t) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kFieldMask);
    return t;
  }
  void PutPadded(std::uint32_t o, std::uint32_t n, std::string_view text, std::uint8_t mask) const
      requires kMutable {
    for (std::uint32_t k = 0; k < n; ++k) {
      const auto c = k < text.size() ? static_cast<std::uint8_t>(text[k]) : std::uint8_t{' '};
      s_[o + k] = static_cast<std::uint8_t>(c ^ mask);
    }
  }

  Byte* s_;
};

using SectorView = BasicSectorView<std::uint8_t>;
using ConstSectorView = BasicSectorView<const std::uint8_t>;

}  // namespace varno::bootmgr

namespace varno {

// The bytes of a sector 1, for the views above.
using Sector1 = std::array<std::uint8_t, bootmgr::kBootSectorSize>;

}  // namespace varno
