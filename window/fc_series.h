// What differs between the toolkit's 0.8 series (Debian 12) and its 0.9
// series (Debian 13, Ubuntu 24.04), in one place. VARNO_FINALCUT_SERIES (8
// or 9) comes from the configuration (cmake/FinalCut.cmake), from the
// version found; the rest of the binding is written once against this.
//
// - The screen areas: in 0.8 an area's cells and line changes are raw
//   arrays, in 0.9 std::vectors. Cells() and LineChanges() give a pointer
//   to the first element (nullptr while the area has none) either way.
// - Clearing the terminal: FTermOutput::clearTerm in 0.8, clearTerminal in
//   0.9, with the same signature. The binding defines the member again to
//   hear of it; VARNO_FC_CLEAR_TERMINAL is the name to define and
//   kClearTerminalSymbol the library's own, to call on.
// - The three detection steps that window/fc_detection.cpp replaces keep their
//   names and signatures in both; cmake/FinalCut.cmake checks that of the
//   toolkit found.
#pragma once

#include <final/final.h>

#ifndef VARNO_FINALCUT_SERIES
#error "VARNO_FINALCUT_SERIES is set by cmake/FinalCut.cmake (link varno_finalcut)"
#endif

namespace varno::ui::fc::series {

using Area = finalcut::FVTerm::FTermArea;

#if VARNO_FINALCUT_SERIES >= 9

inline finalcut::FChar* Cells(Area* area) { return area->data.empty() ? nullptr : area->data.data(); }
inline const finalcut::FChar* Cells(const Area* area) {
  return area->data.empty() ? nullptr : area->data.data();
}
inline auto* LineChanges(Area* area) { return area->changes.empty() ? nullptr : area->changes.data(); }
inline const auto* LineChanges(const Area* area) {
  return area->changes.empty() ? nullptr : area->changes.data();
}
#define VARNO_FC_CLEAR_TERMINAL clearTerminal
inline constexpr const char* kClearTerminalSymbol = "_ZN8finalcut11FTermOutput13clearTerminalEw";

#else

inline finalcut::FChar* Cells(Area* area) { return area->data; }
inline const finalcut::FChar* Cells(const Area* area) { return area->data; }
inline auto* LineChanges(Area* area) { return area->changes; }
inline const auto* LineChanges(const Area* area) { return area->changes; }
#define VARNO_FC_CLEAR_TERMINAL clearTerm
inline constexpr const char* kClearTerminalSymbol = "_ZN8finalcut11FTermOutput9clearTermEw";

#endif

}  // namespace varno::ui::fc::series
