// `varno --dump` and `varno --apply=FILE`: the disk as a script
// (app/script.h), and the disk made to match one.
//
// The whole script is checked, and every change planned on the picture of
// the disk, before the first write: the entries with the window's planners
// (app/partition_ops.h) and their rules, the boot manager with those of
// "/FASTINST" (trackops/track_plans.h), the settings and the users as the
// configuration and the user management store them. One sector 1 carries
// every change, written through the track writer (dialogs/track_writer.h)
// after the installation's sectors; then the first sectors of the new
// partitions are filled. Exit codes: 0 done or nothing to do, 1 refused or
// failed with nothing written, 2 a script or command-line error.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/partition_ops.h"
#include "app/script.h"
#include "dialogs/track_writer.h"
#include "disk/partition_model.h"

namespace varno {

struct PlatformOptions;

// One change, as --apply and --no-act print it, and the script line that
// asks for it.
struct ScriptChange {
  int line = 0;
  std::string text;
};

struct ApplyPlan {
  std::optional<ScriptProblem> refusal;  // the disk cannot take the script
  bool scriptError = false;              // ... because it contradicts itself
  std::vector<ScriptChange> changes;     // empty: nothing to do
  TrackPlan track;                       // made on the picture's sector 1
  std::vector<NewEntryPlan> fills;       // the new partitions, in the order created
  // The users of the script (their index) whose password is still to be
  // asked: password=yes, none given, and none on the disk to keep.
  std::vector<int> passwordsWanted;
};

// The plan of the script on the picture. passwords holds, for each user of
// the script, the password given for it (code page 437; nothing: not
// given). A user with password=yes keeps the one on the disk when none is
// given.
ApplyPlan PlanApply(const DiskPicture& picture, const Script& script,
                    const std::vector<std::optional<std::string>>& passwords);

// Whether the picture's boot manager (of this version) has an administrator,
// so that nothing is written before the login.
bool ScriptNeedsLogin(const DiskPicture& picture);

// --dump: the disk of options, opened read-only, as a script on out.
int PrintDump(const PlatformOptions& options, std::ostream& out, std::ostream& err);
// --apply: the script of options.apply on the disk of options.
int RunApply(const PlatformOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varno
