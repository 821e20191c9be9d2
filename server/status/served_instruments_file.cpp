#include "served_instruments_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>

namespace varnel::serve {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeading = "varnel-served\t1";
constexpr std::string_view kPresent = "present";
constexpr std::string_view kLost = "lost";
constexpr std::string_view kFileEnding = ".served";
constexpr std::string_view kTemporaryEnding = ".new";
// Far above what a server writes (some hundred instruments); a larger file is not read at all.
constexpr std::size_t kMostFileBytes = 64 * 1024;
constexpr std::size_t kMostFieldBytes = 128;

/// Where the files are. A server writes to the first folder of `written` rows that its
/// environment gives; the reader looks in all of them, so that a user sees the system
/// service's files as well as those of servers started by hand.
struct RuntimeFolder {
  const char *variable;  // the folder is under this variable's value; nullptr: a fixed folder
  const char *path;      // the part under the variable's value, or the fixed folder
  bool written;
};
constexpr RuntimeFolder kRuntimeFolders[] = {
    {"RUNTIME_DIRECTORY", "", true},      // a service's RuntimeDirectory=, made by systemd
    {"XDG_RUNTIME_DIR", "varnel", true},  // the user's own runtime folder
    {nullptr, "/run/varnel", false},      // the system service's, for a reader outside it
};

/// The folder a row names in this environment; nothing when its variable is unset or not an
/// absolute path. Of a list "a:b" (several RuntimeDirectory= folders) the first is taken.
std::optional<fs::path> FolderOf(const RuntimeFolder &row) {
  if (row.variable == nullptr) return fs::path(row.path);
  const char *value = std::getenv(row.variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  const std::string_view text(value);
  return fs::path(text.substr(0, text.find(':'))) / row.path;
}

/// Makes `folder` for this user alone when it is missing. \returns whether it is a folder now.
bool MakePrivateFolder(const fs::path &folder) {
  if (mkdir(folder.c_str(), 0700) == 0) return true;
  std::error_code error;
  return errno == EEXIST && fs::is_directory(folder, error);
}

/// Closes the descriptor on every path.
class OpenFile {
 public:
  explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
  ~OpenFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  int get() const { return descriptor_; }
  /// Closes it now, for the error a full disk may give only here. \returns 0, or errno.
  int Close() {
    const int result = close(descriptor_);
    descriptor_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int descriptor_;
};

bool AllowedField(std::string_view field) {
  return !field.empty() && field.size() <= kMostFieldBytes &&
         std::all_of(field.begin(), field.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<ServedEntry> ParseEntry(std::string_view line) {
  const std::vector<std::string_view> fields = Split(line, '\t');
  if (fields.size() < 3 || !AllowedField(fields[0]) || !AllowedField(fields[1])) {
    return std::nullopt;
  }
  if (fields[2] != kPresent && fields[2] != kLost) return std::nullopt;
  return ServedEntry{std::string(fields[0]), std::string(fields[1]), fields[2] == kPresent};
}

std::string WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::strerror(errno);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

/// Writes `text` to `temporary`, made anew, readable by every user (the system service's
/// files are read by the users of the machine). \returns empty, or the system's error.
std::string WriteNewFile(const fs::path &temporary, std::string_view text) {
  OpenFile file(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (file.get() < 0) return std::strerror(errno);
  std::string why = WriteAll(file.get(), text);
  const int closeError = file.Close();
  if (why.empty() && closeError != 0) why = std::strerror(closeError);
  return why;
}

/// The text of the regular file `path`; nothing when it cannot be read or is larger than a
/// server writes. A FIFO or device put there must not block or feed the reader forever.
std::optional<std::string> ReadSmallFile(const fs::path &path) {
  OpenFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string text(kMostFileBytes + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t got = read(file.get(), text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > kMostFileBytes) return std::nullopt;
  text.resize(size);
  return text;
}

/// The process id a file's name gives; nothing for any other name (the temporaries among them).
std::optional<int> PidOfName(const std::string &name) {
  if (!name.ends_with(kFileEnding)) return std::nullopt;
  const std::string digits = name.substr(0, name.size() - kFileEnding.size());
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != digits.npos) {
    return std::nullopt;
  }
  const int pid = std::stoi(digits);
  if (pid <= 0 || std::to_string(pid) != digits) return std::nullopt;
  return pid;
}

// Asked of the kernel rather than of /proc: where /proc hides other users' processes
// (hidepid), the system service's would look ended to everyone else.
bool ProcessRuns(int pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::vector<fs::path> FoldersToRead() {
  std::vector<fs::path> folders;
  for (const RuntimeFolder &row : kRuntimeFolders) {
    const std::optional<fs::path> folder = FolderOf(row);
    if (!folder) continue;
    const fs::path normal = folder->lexically_normal();
    if (std::find(folders.begin(), folders.end(), normal) == folders.end()) {
      folders.push_back(normal);
    }
  }
  return folders;
}

void ReadFolder(const fs::path &folder, std::set<int> &seen, std::vector<ServerHolding> &holdings) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::optional<int> pid = PidOfName(it->path().filename().string());
    if (!pid || seen.contains(*pid) || !ProcessRuns(*pid)) continue;
    const std::optional<std::string> text = ReadSmallFile(it->path());
    if (!text) continue;
    std::optional<std::vector<ServedEntry>> entries = ParseServedInstruments(*text);
    if (!entries) continue;
    seen.insert(*pid);
    holdings.push_back({*pid, std::move(*entries)});
  }
}

}  // namespace

std::optional<fs::path> ServedInstrumentsFile::ForThisProcess() {
  const std::string name = std::to_string(getpid()) + std::string(kFileEnding);
  for (const RuntimeFolder &row : kRuntimeFolders) {
    if (!row.written) continue;
    const std::optional<fs::path> folder = FolderOf(row);
    if (!folder) continue;
    // systemd makes a service's folder; the user's runtime folder exists, but not ours in it.
    if (row.path[0] != '\0' && !MakePrivateFolder(*folder)) return std::nullopt;
    return *folder / name;
  }
  return std::nullopt;
}

ServedInstrumentsFile::ServedInstrumentsFile(fs::path path) : path_(std::move(path)) {}

ServedInstrumentsFile::~ServedInstrumentsFile() {
  std::error_code ignored;
  fs::remove(path_, ignored);
}

std::string ServedInstrumentsFile::Write(std::span<const ServedEntry> entries) {
  const std::optional<std::string> text = ServedInstrumentsText(entries);
  if (!text) {
    return "could not write " + path_.string() +
           ": a serial number or address is empty, too long, or holds a space or a byte that is "
           "not printable ASCII";
  }
  const fs::path temporary = path_.string() + std::string(kTemporaryEnding);
  std::string why = WriteNewFile(temporary, *text);
  if (why.empty() && rename(temporary.c_str(), path_.c_str()) != 0) why = std::strerror(errno);
  if (why.empty()) return {};
  unlink(temporary.c_str());
  return "could not write " + path_.string() + ": " + why;
}

std::optional<std::string> ServedInstrumentsText(std::span<const ServedEntry> entries) {
  std::string text = std::string(kHeading) + '\n';
  for (const ServedEntry &entry : entries) {
    if (!AllowedField(entry.serial) || !AllowedField(entry.where)) return std::nullopt;
    text += entry.serial + '\t' + entry.where + '\t' +
            std::string(entry.present ? kPresent : kLost) + '\n';
  }
  return text;
}

std::optional<std::vector<ServedEntry>> ParseServedInstruments(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.front() != kHeading) return std::nullopt;
  std::vector<ServedEntry> entries;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::optional<ServedEntry> entry = ParseEntry(lines[i]);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<ServerHolding> ReadServedInstruments() {
  std::set<int> seen;
  std::vector<ServerHolding> holdings;
  for (const fs::path &folder : FoldersToRead()) ReadFolder(folder, seen, holdings);
  std::sort(holdings.begin(), holdings.end(),
            [](const ServerHolding &a, const ServerHolding &b) { return a.pid < b.pid; });
  return holdings;
}

}  // namespace varnel::serve
