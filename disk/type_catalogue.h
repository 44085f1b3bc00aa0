// Partition type ids with their German names, and which types can be hidden.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varno {

struct TypeRow {
  const char* idText;  // "&H0B"; the end row has ""
  int id;              // numeric id; -1 in the end row
  const char* name;    // at most 16 characters; "" in the end row
};

// The catalogue in stored order, end row included. Ids ascend but repeat
// (63h, DBh, E3h twice); lookups take the first match.
std::span<const TypeRow> TypeCatalogue();

// Name of the first row with this id; nothing when the catalogue ends first.
std::optional<std::string> TypeName(int id);

// The 16-character name column: the name padded with blanks, or
// "ID nnn unbekannt" for an id without a row.
std::string TypeColumn(int id);

// The rows of the size dialog's type list, one per catalogue row in stored
// order (duplicate ids included): the two hex digits, "h ", the name, as in
// "06h FAT16 >32M".
std::vector<std::string> TypeListRows();

// Hiding a partition sets this bit of its type (07h becomes 17h); only the
// hideable types take it.
inline constexpr std::uint8_t kHiddenTypeBit = 0x10;

bool IsHideableType(std::uint8_t t);
bool IsHiddenType(std::uint8_t t);
bool IsVisibleType(std::uint8_t t);
// The hidden form of a visible hideable type, and the visible form of a
// hidden one; every other type as it is.
std::uint8_t HideType(std::uint8_t t);
std::uint8_t RevealType(std::uint8_t t);

// An entry that holds a chain of logical drives: 05h (CHS), 0Fh (LBA), 85h
// (Linux), and 05h and 0Fh hidden (15h, 1Fh), whose drives are still there.
bool IsExtendedType(std::uint8_t t);

}  // namespace varno
