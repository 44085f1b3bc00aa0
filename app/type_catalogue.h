// Partition type ids with their German names, and which types can be hidden.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

bool IsHideableType(std::uint8_t t);
bool IsHiddenType(std::uint8_t t);
bool IsVisibleType(std::uint8_t t);
std::uint8_t RevealType(std::uint8_t t);

}  // namespace varno
