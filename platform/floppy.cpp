#include "platform/floppy.h"

#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace varno {

const char* FloppyStatusName(FloppyStatus status) {
  switch (status) {
    case FloppyStatus::Ok: return "ok";
    case FloppyStatus::NoDisk: return "no disk";
    case FloppyStatus::WriteProtected: return "write-protected";
    case FloppyStatus::DiskFull: return "disk full";
    case FloppyStatus::NotFound: return "file not found";
    case FloppyStatus::IoError: return "i/o error";
  }
  // Reached by a value outside the listed enumerators. Without a default case, the compiler can
  // warn when a new status has no name here.
  return "?";
}

namespace {

// mtools, run directly; MTOOLS_SKIP_CHECK keeps it from refusing images
// whose boot sector it finds unusual. No configuration of the user's takes
// part: MTOOLSRC names none, and HOME points where no ~/.mtoolsrc can be.
int RunMtools(std::vector<std::string> argv, std::string* output, std::string* errors,
              int keepFd) {
  // The env command sets these variables for the child alone, then runs the rest: mdir -b becomes
  // env MTOOLS_SKIP_CHECK=1 ... mdir -b. The caller passes in keepFd the descriptor that the
  // arguments name as /dev/fd/N.
  argv.insert(argv.begin(),
              {"env", "MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null", "HOME=/dev/null"});
  return RunProcess(argv, output, errors, keepFd);
}

// What the path holds at this moment. None covers a missing path as well as things that cannot
// serve as a floppy, such as a FIFO or a character device.
enum class Medium { None, Directory, Image };

Medium MediumAt(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Medium::None;
  if (S_ISDIR(st.st_mode)) return Medium::Directory;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return Medium::Image;
  return Medium::None;
}

// The write-protect tab: no write permission for anybody (so that it holds
// for root too), no write access, or a read-only file system.
bool IsWriteProtected(const std::string& path) {
  struct stat st;
  // A path that cannot be examined does not count as protected; the operation that follows then
  // reports the real error.
  if (stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & 0222) == 0) return true;
  if (access(path.c_str(), W_OK) != 0) return true;
  struct statvfs vfs;
  return statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
}

void Tell(const std::function<void()>& what) {
  if (what) what();
}

// The same permission error means different things by direction: EACCES on a write is the
// write-protect tab, on a read it is an I/O error. Codes not listed, such as EEXIST from an
// exclusive create or ELOOP from a refused link, end as IoError.
FloppyStatus FromErrno(int error, bool writing) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FloppyStatus::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return writing ? FloppyStatus::WriteProtected : FloppyStatus::IoError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FloppyStatus::DiskFull;
    default:
      return FloppyStatus::IoError;
  }
}

// ---- a directory as the floppy's root ------------------------------------

// Syncs the directory, so that its entries (a new file, a removed or
// renamed one) are on the medium.
FloppyStatus SyncDirectory(const std::string& directory, const FloppyWatch& watch) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno, true);
  const int result = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // Some file systems cannot sync a directory; the entry is still there.
  if (result && result != EINVAL && result != EROFS) return FromErrno(result, true);
  Tell(watch.flushed);
  return FloppyStatus::Ok;
}

class DirectoryWriter : public FloppyWriter {
 public:
  DirectoryWriter(int fd, std::string directory, FloppyWatch watch)
      : fd_(fd), directory_(std::move(directory)), watch_(std::move(watch)) {}
  ~DirectoryWriter() override {
    if (fd_ >= 0) close(fd_);
  }
  FloppyStatus Append(const std::uint8_t* data, std::size_t length) override {
    if (fd_ < 0) return FloppyStatus::IoError;
    while (length > 0) {
      const ssize_t n = write(fd_, data, length);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FromErrno(errno, true);
      }
      Tell(watch_.changed);
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return FloppyStatus::Ok;
  }
  FloppyStatus Finish() override {
    if (fd_ < 0) return FloppyStatus::IoError;
    const int synced = fsync(fd_) == 0 ? 0 : errno;
    const int closed = close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (synced || closed) return FromErrno(synced ? synced : closed, true);
    return SyncDirectory(directory_, watch_);
  }

 private:
  int fd_;
  std::string directory_;
  FloppyWatch watch_;
};

// Owns the descriptor. The length is the size found at opening and does not follow later changes
// of the file.
class DirectoryReader : public FloppyReader {
 public:
  DirectoryReader(int fd, std::int64_t length) : fd_(fd), length_(length) {}
  ~DirectoryReader() override { close(fd_); }
  std::int64_t Length() const override { return length_; }
  FloppyStatus Read(std::uint8_t* data, std::size_t length) override {
    while (length > 0) {
      const ssize_t n = read(fd_, data, length);
      if (n < 0 && errno == EINTR) continue;
      // End of file counts as an error here, so a caller must not ask for more than is left. With
      // 10 bytes remaining, a request for 12 fails after those 10 have been consumed.
      if (n <= 0) return FloppyStatus::IoError;
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return FloppyStatus::Ok;
  }

 private:
  int fd_;
  std::int64_t length_;
};

class DirectoryOps {
 public:
  DirectoryOps(std::string root, const FloppyWatch& watch)
      : root_(std::move(root)), watch_(watch) {}

  // The name the entry has in the directory (any case), or "".
  FloppyStatus Lookup(const std::string& name, std::string& actual) {
    // An empty result with Ok means that no entry matches. An exact match wins over one that
    // differs in case: with both save.dat and SAVE.DAT present, asking for SAVE.DAT finds the
    // second wherever it comes in the listing.
    actual.clear();
    DIR* dir = opendir(root_.c_str());
    if (!dir) return errno == ENOENT || errno == ENOTDIR ? FloppyStatus::NoDisk
                                                         : FloppyStatus::IoError;
    std::string exact;
    // readdir returns null at the end and on failure alike; only errno tells them apart, so it is
    // cleared first and saved before closedir can change it.
    errno = 0;
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, name.c_str()) == 0) exact = e->d_name;
      else if (actual.empty() && strcasecmp(e->d_name, name.c_str()) == 0) actual = e->d_name;
    }
    const int error = errno;
    closedir(dir);
    if (error) return FloppyStatus::IoError;
    if (!exact.empty()) actual = exact;
    return FloppyStatus::Ok;
  }

  FloppyStatus Exists(const std::string& name, bool& exists) {
    std::string actual;
    const FloppyStatus s = Lookup(name, actual);
    // Meaningful only with Ok: a listing that breaks off may already have found a match.
    exists = !actual.empty();
    return s;
  }

  FloppyStatus Create(const std::string& name, std::unique_ptr<FloppyWriter>& file) {
    std::string actual;
    if (FloppyStatus s = Lookup(name, actual); s != FloppyStatus::Ok) return s;
    if (IsWriteProtected(root_)) return FloppyStatus::WriteProtected;
    const std::string path = Path(actual.empty() ? name : actual);
    // A regular file of that name (left by an earlier run) is removed; a
    // symbolic link, FIFO or device under the name stays, and the create
    // below fails on it rather than writing through it or blocking.
    struct stat st;
    if (!actual.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (unlink(path.c_str()) != 0) return FromErrno(errno, true);
      Tell(watch_.changed);
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return FromErrno(errno, true);
    Tell(watch_.changed);
    file = std::make_unique<DirectoryWriter>(fd, root_, watch_);
    return FloppyStatus::Ok;
  }

  FloppyStatus OpenBinary(const std::string& name, std::unique_ptr<FloppyReader>& file) {
    std::string actual;
    if (FloppyStatus s = Lookup(name, actual); s != FloppyStatus::Ok) return s;
    if (actual.empty()) return FloppyStatus::NotFound;
    // No link is followed and no FIFO waited on; only a regular file is read.
    const int fd = open(Path(actual).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno, false);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return FloppyStatus::IoError;
    }
    file = std::make_unique<DirectoryReader>(fd, st.st_size);
    return FloppyStatus::Ok;
  }

  FloppyStatus Remove(const std::string& name) {
    std::string actual;
    if (FloppyStatus s = Lookup(name, actual); s != FloppyStatus::Ok) return s;
    if (actual.empty()) return FloppyStatus::NotFound;
    if (IsWriteProtected(root_)) return FloppyStatus::WriteProtected;
    if (unlink(Path(actual).c_str()) != 0) return FromErrno(errno, true);
    Tell(watch_.changed);
    return SyncDirectory(root_, watch_);
  }

  FloppyStatus Replace(const std::string& from, const std::string& to) {
    std::string source, target;
    if (FloppyStatus s = Lookup(from, source); s != FloppyStatus::Ok) return s;
    if (source.empty()) return FloppyStatus::NotFound;
    if (FloppyStatus s = Lookup(to, target); s != FloppyStatus::Ok) return s;
    if (IsWriteProtected(root_)) return FloppyStatus::WriteProtected;
    // rename() replaces the old file in one step: at every moment the
    // floppy holds either the old or the new copy under the final name.
    if (rename(Path(source).c_str(), Path(target.empty() ? to : target).c_str()) != 0)
      return FromErrno(errno, true);
    Tell(watch_.changed);
    return SyncDirectory(root_, watch_);
  }

 private:
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string root_;
  const FloppyWatch& watch_;
};

// ---- a FAT image through mtools -----------------------------------------

// mtools hands a file name that holds any of these characters to a shell
// to expand it. Names given to mtools must therefore be free of them: the
// image is passed as /dev/fd/N, host files live in a temporary directory
// with a plain name.
bool PlainForMtools(const std::string& path) {
  return path.find_first_of("$*(){}[]\\?`~'\"!;&|<> \t\n#%^=") == std::string::npos;
}

// A private temporary directory holding at most one file, with a fixed name; both are removed on
// destruction. The object must therefore live until mtools has finished with the file.
class HostTemp {
 public:
  HostTemp() {
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR with a character that mtools would pass to a shell is ignored in favour of /tmp.
    const std::string dir = base && *base && PlainForMtools(base) ? base : "/tmp";
    std::string pattern = dir + "/varno-floppy-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy. If it
    // fails, dir_ stays empty and ok() is false.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) dir_ = buffer.data();
  }
  ~HostTemp() {
    if (dir_.empty()) return;
    // The file goes first because rmdir removes only an empty directory. If no file was ever
    // written, this unlink fails without consequence.
    unlink(File().c_str());
    rmdir(dir_.c_str());
  }
  bool ok() const { return !dir_.empty(); }
  std::string File() const { return dir_ + "/file"; }

 private:
  std::string dir_;
};

// Derives the cause from the text mtools printed, with unknown messages becoming IoError. The
// tests run in order, so a message about a full disk wins over the later ones. The missing first
// letters let both "Read-only" and "read-only" match.
FloppyStatus FromMtools(const std::string& errors) {
  if (errors.find("Disk full") != std::string::npos ||
      errors.find("No space") != std::string::npos)
    return FloppyStatus::DiskFull;
  if (errors.find("not found") != std::string::npos) return FloppyStatus::NotFound;
  if (errors.find("ead-only") != std::string::npos ||
      errors.find("ermission denied") != std::string::npos)
    return FloppyStatus::WriteProtected;
  return FloppyStatus::IoError;
}

// The image opened by the program; mtools gets it as /dev/fd/N, whatever
// characters the real path holds.
class ImageHandle {
 public:
  explicit ImageHandle(const std::string& path) {
    // Opened for writing if possible, else for reading, so that a protected image can still be
    // listed and copied from. O_CLOEXEC is left out because the mtools child reaches the image
    // through this descriptor.
    fd_ = open(path.c_str(), O_RDWR);
    if (fd_ < 0) fd_ = open(path.c_str(), O_RDONLY);
  }
  ~ImageHandle() {
    if (fd_ >= 0) close(fd_);
  }
  // Two copies would close the same descriptor twice.
  ImageHandle(const ImageHandle&) = delete;
  ImageHandle& operator=(const ImageHandle&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string Arg() const { return "/dev/fd/" + std::to_string(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// mtools writes the image through the page cache and never flushes it: the
// image is synced after every run that wrote it, before the operation
// answers, so that what the run wrote is on the medium before the program
// goes on (to the hard disk, above all).
FloppyStatus RunWriting(const ImageHandle& handle, std::vector<std::string> argv,
                        const FloppyWatch& watch) {
  std::string errors;
  const int rc = RunMtools(std::move(argv), nullptr, &errors, handle.fd());
  Tell(watch.changed);  // a failed run may have written part of its change
  if (rc != 0) return FromMtools(errors);
  if (fsync(handle.fd()) != 0) return FloppyStatus::IoError;
  Tell(watch.flushed);
  return FloppyStatus::Ok;
}

class ImageWriter : public FloppyWriter {
 public:
  ImageWriter(std::string image, std::string name, FloppyWatch watch)
      : image_(std::move(image)), name_(std::move(name)), watch_(std::move(watch)) {}
  FloppyStatus Append(const std::uint8_t* data, std::size_t length) override {
    bytes_.insert(bytes_.end(), data, data + length);
    return FloppyStatus::Ok;
  }
  // The file reaches the image here, in one mcopy.
  FloppyStatus Finish() override;

 private:
  std::string image_, name_;
  FloppyWatch watch_;
  std::vector<std::uint8_t> bytes_;
};

// Serves a file already copied out of the image, so later changes to the image do not affect it.
class MemoryReader : public FloppyReader {
 public:
  explicit MemoryReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t Length() const override { return static_cast<std::int64_t>(bytes_.size()); }
  FloppyStatus Read(std::uint8_t* data, std::size_t length) override {
    // position_ stays at or below the size, so the subtraction cannot wrap, whereas position_ +
    // length could overflow. A request that is too long fails without consuming anything.
    if (length > bytes_.size() - position_) return FloppyStatus::IoError;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length == 0) return FloppyStatus::Ok;
    std::memcpy(data, bytes_.data() + position_, length);
    position_ += length;
    return FloppyStatus::Ok;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

bool WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the disk only at close, so the stream is tested afterwards to catch a
  // late failure.
  out.close();
  return static_cast<bool>(out);
}

FloppyStatus CopyIn(const std::string& image, const std::vector<std::uint8_t>& bytes,
                    const std::string& name, const FloppyWatch& watch) {
  if (MediumAt(image) != Medium::Image) return FloppyStatus::NoDisk;
  if (IsWriteProtected(image)) return FloppyStatus::WriteProtected;
  HostTemp temp;
  if (!temp.ok() || !WriteHostFile(temp.File(), bytes)) return FloppyStatus::IoError;
  ImageHandle handle(image);
  if (!handle.ok()) return FloppyStatus::NoDisk;
  const FloppyStatus s =
      RunWriting(handle, {"mcopy", "-o", "-i", handle.Arg(), temp.File(), "::" + name}, watch);
  return s == FloppyStatus::NotFound ? FloppyStatus::IoError : s;
}

FloppyStatus ImageWriter::Finish() { return CopyIn(image_, bytes_, name_, watch_); }

class ImageOps {
 public:
  ImageOps(std::string image, const FloppyWatch& watch) : image_(std::move(image)), watch_(watch) {}

  // Lists the root and compares each line without regard to case, since FAT names are not
  // case-sensitive. The -a option includes hidden files.
  FloppyStatus Exists(const std::string& name, bool& exists) {
    exists = false;
    ImageHandle handle(image_);
    if (!handle.ok()) return FloppyStatus::NoDisk;
    std::string listing, errors;
    const int rc =
        RunMtools({"mdir", "-b", "-a", "-i", handle.Arg(), "::"}, &listing, &errors, handle.fd());
    if (rc != 0) {
      // An empty root lists nothing and may end with "not found".
      if (errors.find("not found") != std::string::npos && listing.empty())
        return FloppyStatus::Ok;
      // Tells a listing that failed on a present image from a medium that has gone in the
      // meantime.
      return MediumAt(image_) == Medium::Image ? FloppyStatus::IoError : FloppyStatus::NoDisk;
    }
    // mdir -b prints full paths, so SAVE.DAT is looked for as ::/SAVE.DAT.
    const std::string wanted = "::/" + name;
    std::size_t at = 0;
    while (at < listing.size()) {
      std::size_t end = listing.find('\n', at);
      // The last line may lack a newline; end then becomes the listing's size, and end + 1
      // finishes the loop.
      if (end == std::string::npos) end = listing.size();
      std::string line = listing.substr(at, end - at);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (strcasecmp(line.c_str(), wanted.c_str()) == 0) exists = true;
      at = end + 1;
    }
    return FloppyStatus::Ok;
  }

  FloppyStatus Create(const std::string& name, std::unique_ptr<FloppyWriter>& file) {
    if (MediumAt(image_) != Medium::Image) return FloppyStatus::NoDisk;
    if (IsWriteProtected(image_)) return FloppyStatus::WriteProtected;
    file = std::make_unique<ImageWriter>(image_, name, watch_);
    return FloppyStatus::Ok;
  }

  FloppyStatus OpenBinary(const std::string& name, std::unique_ptr<FloppyReader>& file) {
    bool exists = false;
    if (FloppyStatus s = Exists(name, exists); s != FloppyStatus::Ok) return s;
    if (!exists) return FloppyStatus::NotFound;
    HostTemp temp;
    if (!temp.ok()) return FloppyStatus::IoError;
    ImageHandle handle(image_);
    if (!handle.ok()) return FloppyStatus::NoDisk;
    std::string errors;
    if (RunMtools({"mcopy", "-o", "-i", handle.Arg(), "::" + name, temp.File()}, nullptr,
                &errors, handle.fd()) != 0)
      return FloppyStatus::IoError;
    std::ifstream in(temp.File(), std::ios::binary);
    if (!in) return FloppyStatus::IoError;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return FloppyStatus::IoError;
    file = std::make_unique<MemoryReader>(std::move(bytes));
    return FloppyStatus::Ok;
  }

  FloppyStatus Remove(const std::string& name) {
    if (MediumAt(image_) != Medium::Image) return FloppyStatus::NoDisk;
    if (IsWriteProtected(image_)) return FloppyStatus::WriteProtected;
    ImageHandle handle(image_);
    if (!handle.ok()) return FloppyStatus::NoDisk;
    return RunWriting(handle, {"mdel", "-i", handle.Arg(), "::" + name}, watch_);
  }

  // FAT has no rename over an existing name: the old copy is deleted (and
  // the image synced), then the new one renamed. In between the complete
  // new copy is on the floppy under its temporary name.
  FloppyStatus Replace(const std::string& from, const std::string& to) {
    bool fromExists = false, toExists = false;
    if (FloppyStatus s = Exists(from, fromExists); s != FloppyStatus::Ok) return s;
    if (!fromExists) return FloppyStatus::NotFound;
    if (FloppyStatus s = Exists(to, toExists); s != FloppyStatus::Ok) return s;
    if (IsWriteProtected(image_)) return FloppyStatus::WriteProtected;
    if (toExists) {
      if (FloppyStatus s = Remove(to); s != FloppyStatus::Ok) return s;
    }
    ImageHandle handle(image_);
    if (!handle.ok()) return FloppyStatus::NoDisk;
    const FloppyStatus s =
        RunWriting(handle, {"mren", "-i", handle.Arg(), "::" + from, "::" + to}, watch_);
    return s == FloppyStatus::NotFound ? FloppyStatus::IoError : s;
  }

 private:
  std::string image_;
  const FloppyWatch& watch_;
};

// ---- the drive: looks at the path again for every operation --------------

class PathFloppy : public Floppy {
 public:
  PathFloppy(std::string path, FloppyWatch watch)
      : path_(std::move(path)), watch_(std::move(watch)) {}

  FloppyStatus Exists(const std::string& name, bool& exists) override {
    // With no medium the lambda does not run, so the result is set here.
    exists = false;
    return Dispatch([&](auto ops) { return ops.Exists(name, exists); });
  }
  FloppyStatus Create(const std::string& name, std::unique_ptr<FloppyWriter>& file) override {
    return Dispatch([&](auto ops) { return ops.Create(name, file); });
  }
  FloppyStatus OpenBinary(const std::string& name, std::unique_ptr<FloppyReader>& file) override {
    return Dispatch([&](auto ops) { return ops.OpenBinary(name, file); });
  }
  FloppyStatus Remove(const std::string& name) override {
    return Dispatch([&](auto ops) { return ops.Remove(name); });
  }
  FloppyStatus Replace(const std::string& from, const std::string& to) override {
    return Dispatch([&](auto ops) { return ops.Replace(from, to); });
  }

 private:
  template <typename F>
  FloppyStatus Dispatch(F&& f) {
    switch (MediumAt(path_)) {
      case Medium::Directory: return f(DirectoryOps(path_, watch_));
      case Medium::Image: return f(ImageOps(path_, watch_));
      case Medium::None: break;
    }
    return FloppyStatus::NoDisk;
  }
  std::string path_;
  FloppyWatch watch_;
};

}  // namespace

std::unique_ptr<Floppy> OpenFloppy(const std::string& path, FloppyWatch watch) {
  return std::make_unique<PathFloppy>(path, std::move(watch));
}

}  // namespace varno
