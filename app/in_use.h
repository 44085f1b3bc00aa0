// Changing a disk beside partitions in use (a mounted file system, a swap
// area, a device built on it), as partitioning tools do: the boot track and
// the entries of other partitions may change, the entry of a partition in
// use may not. It keeps its slot (the kernel's number for it), its type,
// its start and its size; only its status byte (active or not) may change.
// For a logical drive in use the same holds for the entry that contains it.
// Installing, removing and configuring the boot manager leave every entry's
// place and size as they are and are never refused for this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bootmgr/sector_view.h"
#include "platform/kernel_table.h"
#include "platform/partition_use.h"

namespace varno {

struct App;

// The first use whose entry the planned sector 1 would change, when the
// disk holds onDisk, and that entry's slot (1..4); use null when none.
struct DisturbedUse {
  const PartitionUse* use = nullptr;
  int slot = 0;
};
DisturbedUse FindDisturbedUse(const std::uint8_t* onDisk, const std::uint8_t* planned,
                              const std::vector<PartitionUse>& uses);

// The box of the refusal: what uses the partition (its mount point), and
// that its entry stays as it is.
std::string InUseRefusalText(const DisturbedUse& disturbed);

// Refused (a box, and true) when planned would change the entry of a
// partition in use; the uses are asked anew through app.partitionUses.
bool RefuseChangeInUse(App& app, const Sector1& planned);

// The box that says what the kernel did not take of a new table ("" when
// it took everything).
std::string KernelRefusalText(const KernelUpdate& update);

}  // namespace varno
