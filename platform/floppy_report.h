// Drive A: with a memory of what went wrong: every failed floppy operation
// is kept, so that the program can say at its end, on stderr, which path
// stands for A: and why it failed (the boxes on screen keep their texts).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/floppy.h"

namespace varno {

class ReportingFloppy final : public Floppy {
 public:
  // path is the one the floppy was opened with (--floppy).
  ReportingFloppy(std::unique_ptr<Floppy> inner, std::string path);

  FloppyStatus Exists(const std::string& name, bool& exists) override;
  FloppyStatus Create(const std::string& name, std::unique_ptr<FloppyWriter>& file) override;
  FloppyStatus OpenBinary(const std::string& name, std::unique_ptr<FloppyReader>& file) override;
  FloppyStatus Remove(const std::string& name) override;
  FloppyStatus Replace(const std::string& from, const std::string& to) override;

  // One line per distinct problem, in the order they happened.
  const std::vector<std::string>& problems() const { return problems_; }

  // The line for one failure (exposed for the tests).
  static std::string Describe(const std::string& path, const std::string& name,
                              FloppyStatus status);

  // Records status when it is a failure; returns it.
  FloppyStatus Note(const std::string& name, FloppyStatus status);

 private:
  std::unique_ptr<Floppy> inner_;
  std::string path_;
  std::vector<std::string> problems_;
};

}  // namespace varno
