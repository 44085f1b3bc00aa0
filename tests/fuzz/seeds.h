// Seed inputs of each harness, built from the disks the tests use: an
// empty table, the test rig's track, an installed boot manager, a GPT
// protective entry, a sector without signature, four used entries with
// hidden types. The replay runs them too; tools/fuzz.sh writes them as the
// start corpus.
#pragma once

#include <string>
#include <vector>

#include "fuzz_support.h"

namespace varno::fuzz {

std::vector<Bytes> Seeds(const std::string& target);

}  // namespace varno::fuzz
