/*
 * Puts a recording layer around another Floppy: calls are forwarded to the inner one, and a status
 * other than Ok becomes a line of text in problems_. Files that Create and OpenBinary hand out are
 * wrapped as well, so a transfer failing long after the open still ends up in the same list.
 * Statuses come back to the caller unchanged. The wrapped files point back to the ReportingFloppy,
 * which therefore has to outlive them.
 */
#include "platform/floppy_report.h"

#include <algorithm>
#include <sys/stat.h>

#include "base/messages.h"

namespace varno {

namespace {

// Carries the file name along, because Append and Finish only return a status and the recorded
// line may need to say which file it concerns.
struct Writer final : FloppyWriter {
  Writer(ReportingFloppy& o, std::string n, std::unique_ptr<FloppyWriter> w)
      : owner(o), name(std::move(n)), inner(std::move(w)) {}
  FloppyStatus Append(const std::uint8_t* data, std::size_t length) override {
    return owner.Note(name, inner->Append(data, length));
  }
  FloppyStatus Finish() override { return owner.Note(name, inner->Finish()); }
  ReportingFloppy& owner;
  std::string name;
  std::unique_ptr<FloppyWriter> inner;
};

struct Reader final : FloppyReader {
  Reader(ReportingFloppy& o, std::string n, std::unique_ptr<FloppyReader> r)
      : owner(o), name(std::move(n)), inner(std::move(r)) {}
  // Has no status to record, so it is passed straight on.
  std::int64_t Length() const override { return inner->Length(); }
  FloppyStatus Read(std::uint8_t* data, std::size_t length) override {
    return owner.Note(name, inner->Read(data, length));
  }
  ReportingFloppy& owner;
  std::string name;
  std::unique_ptr<FloppyReader> inner;
};

}  // namespace

ReportingFloppy::ReportingFloppy(std::unique_ptr<Floppy> inner, std::string path)
    : inner_(std::move(inner)), path_(std::move(path)) {}

std::string ReportingFloppy::Describe(const std::string& path, const std::string& name,
                                      FloppyStatus status) {
  struct stat st {};
  // The path is examined now, not when the operation failed, so the wording follows what is there
  // at this moment. stat follows symbolic links: a link to a directory is described as a
  // directory.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const bool isDirectory = exists && S_ISDIR(st.st_mode);
  const std::string what =
      "varno: " + TrFormat(!exists ? "drive A: is \"%s\": "
                           : isDirectory ? "drive A: is \"%s\" (a directory): "
                                         : "drive A: is \"%s\" (a floppy image): ",
                           {path});
  switch (status) {
    case FloppyStatus::NoDisk:
      return what + Tr("there is no such directory or image (create one, or name another with "
                       "--floppy=PATH)");
    case FloppyStatus::WriteProtected:
      return what + TrFormat("it is read-only, %s cannot be written there", {name});
    case FloppyStatus::DiskFull:
      return what + TrFormat("it is full, %s does not fit", {name});
    case FloppyStatus::NotFound:
      return what + TrFormat("%s is not on it", {name});
    case FloppyStatus::IoError:
      return what + (isDirectory ? TrFormat("reading or writing %s failed", {name})
                                 : Tr("it cannot be used as a FAT floppy image (not a FAT image, "
                                      "or it could not be read or written)"));
    case FloppyStatus::Ok:
      break;
  }
  return what + Tr("no problem");
}

FloppyStatus ReportingFloppy::Note(const std::string& name, FloppyStatus status) {
  if (status == FloppyStatus::Ok) return status;
  std::string line = Describe(path_, name, status);
  // Duplicates are found by comparing the finished text. Two names failing with DiskFull give two
  // lines, but with NoDisk they give one, since that text leaves the name out.
  if (std::find(problems_.begin(), problems_.end(), line) == problems_.end())
    problems_.push_back(std::move(line));
  return status;
}

FloppyStatus ReportingFloppy::Exists(const std::string& name, bool& exists) {
  // Only the status counts: an Ok with exists set to false leaves no line.
  return Note(name, inner_->Exists(name, exists));
}

FloppyStatus ReportingFloppy::Create(const std::string& name,
                                     std::unique_ptr<FloppyWriter>& file) {
  // A local pointer receives the inner file, so the caller's file is left untouched when the
  // create fails.
  std::unique_ptr<FloppyWriter> inner;
  const FloppyStatus s = Note(name, inner_->Create(name, inner));
  if (s == FloppyStatus::Ok) file = std::make_unique<Writer>(*this, name, std::move(inner));
  return s;
}

FloppyStatus ReportingFloppy::OpenBinary(const std::string& name,
                                         std::unique_ptr<FloppyReader>& file) {
  std::unique_ptr<FloppyReader> inner;
  const FloppyStatus s = Note(name, inner_->OpenBinary(name, inner));
  // From here on the wrapper owns the inner reader, and failed reads are noted under the name used
  // for opening.
  if (s == FloppyStatus::Ok) file = std::make_unique<Reader>(*this, name, std::move(inner));
  return s;
}

FloppyStatus ReportingFloppy::Remove(const std::string& name) {
  return Note(name, inner_->Remove(name));
}

FloppyStatus ReportingFloppy::Replace(const std::string& from, const std::string& to) {
  return Note(to, inner_->Replace(from, to));
}

}  // namespace varno
