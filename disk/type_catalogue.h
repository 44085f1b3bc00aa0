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

bool IsHideableType(std::uint8_t t);
bool IsHiddenType(std::uint8_t t);
bool IsVisibleType(std::uint8_t t);
std::uint8_t RevealType(std::uint8_t t);

}  // namespace varno
