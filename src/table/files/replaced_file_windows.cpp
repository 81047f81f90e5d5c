// A file written whole or not at all, on Windows (table/replaced_file.h).
//
// The path is made full once (relative paths, "..", forward slashes and a
// drive's own current folder resolved by GetFullPathNameW) and used in the
// \\?\ form, in which no call cuts a name at MAX_PATH. What it names is
// opened once, the system following its links as for the shell's ">", and
// every decision after that is taken on that handle:
//   "-", or the file standard output already goes to (the same volume and
//   file ID)         standard output itself, at finish
//   a console, NUL, a pipe (GetFileType)
//                    the very handle opened, written at finish
//   a file           a new file of a random name in the folder that holds
//                    the file opened (that folder from the handle), written,
//                    flushed, then ReplaceFileW: the old file's DACL, creation
//                    time, short name, object ID, named streams, encryption and
//                    compression carry over, or the replacement fails; the
//                    hidden, system and not-indexed attributes are set on the
//                    new file before. The handle that opened the old file
//                    shares no deletion, so nobody renames or removes it (or
//                    its folder) until the replacement
//   nothing yet      the same new file, renamed to the name by its own handle
//                    only while the name is free
// A folder and a read-only file are refused at open. From its making until
// it is put in place the new file is marked for deletion (the system removes
// it when its handle closes, however the process ends); that mark is lifted
// only for the rename, with the console's control handler held off
// (table/ending_signals.h). Nothing but that file, by its handle or by its
// file ID, is ever removed.

// windows.h first: bcrypt.h stands on its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/system_reason.h"
#include "base/wide_text.h"
#include "base/write_all.h"
#include "table/files/ending_signals.h"
#include "table/files/replaced_file.h"

namespace table {

namespace {

// Why a file is not written where its name changed under the command.
constexpr const char* kTaken = "the name now holds another file";
// A folder, in the Linux build's words.
constexpr const char* kDirectory = "Is a directory";

constexpr int kNameAttempts = 100;

// The attributes a replaced file keeps besides what ReplaceFileW carries
// over; read-only never arrives here.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

bool full_path(const std::wstring& path, std::wstring& full) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);  // the room it needs, with its terminating zero
  }
  if (buffer.starts_with(L"\\\\?\\") || buffer.starts_with(L"\\\\.\\")) {
    full = buffer;  // already in a form that is taken as it is, or a device
  } else if (buffer.starts_with(L"\\\\")) {
    full = L"\\\\?\\UNC\\" + buffer.substr(2);
  } else {
    full = L"\\\\?\\" + buffer;
  }
  return true;
}

// The name of the file a handle holds, as the system resolved it.
bool final_path(HANDLE file, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length == 0) return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      path = buffer;
      return true;
    }
    buffer.resize(length);
  }
}

// A file as the volume knows it, whatever its names: the volume's serial
// number and the file's 128-bit ID there.
struct FileId {
  uint64_t volume = 0, high = 0, low = 0;
  bool operator==(const FileId&) const = default;
};

bool file_id(HANDLE file, FileId& id) {
  FILE_ID_INFO info;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
    id.volume = info.VolumeSerialNumber;
    uint64_t halves[2];
    static_assert(sizeof halves == sizeof info.FileId.Identifier);
    std::memcpy(halves, info.FileId.Identifier, sizeof halves);
    id.low = halves[0];
    id.high = halves[1];
    return true;
  }
  BY_HANDLE_FILE_INFORMATION old;
  if (!GetFileInformationByHandle(file, &old)) return false;
  id.volume = old.dwVolumeSerialNumber;
  id.low = uint64_t(old.nFileIndexHigh) << 32 | old.nFileIndexLow;
  id.high = 0;
  return true;
}

// A temporary name nobody can guess: whoever plants names beside the file
// cannot make every attempt fail.
std::wstring temporary_name() {
  uint64_t bits = 0;
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    static std::atomic<uint64_t> counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    bits = uint64_t(now.QuadPart) ^ (uint64_t(GetCurrentProcessId()) << 40) ^
           (++counter * 0x9e3779b97f4a7c15u);
  }
  wchar_t hex[17];
  std::swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(bits));
  return std::wstring(L".imp-table-") + hex + L".tmp";
}

// Whether the system removes the file when its last handle closes.
bool mark_for_deletion(HANDLE file, bool mark) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = mark ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// Renamed by its own handle to a full path (\\?\ or \\.\ form), only while
// that name is free. The system's own form of the path, \??\…, is what the
// rename takes on Windows and on Wine alike (Wine takes a bare name relative
// to the current folder, and no folder handle as its root).
bool rename_without_replacing(HANDLE file, const std::wstring& path) {
  const std::wstring target = L"\\??\\" + path.substr(4);
  const size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::string buffer(size, '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0;
}

bool same_name(const std::wstring& one, const std::wstring& other) {
  return CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                              static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// What the file is, where it goes and what is held until it is there.
class ReplacedFile::Platform {
 public:
  explicit Platform(const Options&) {}
  ~Platform() { abandon(); }

  bool open(const std::string& path, int standard_output);
  bool finish(std::string_view text);
  void abandon();
  bool is_standard_output() const { return kind_ == Kind::kStandardOutput; }
  bool same_file(const Platform& other) const;
  const std::string& failure() const { return failure_; }

 private:
  enum class Kind { kNone, kStandardOutput, kDirect, kReplacement, kNew };

  // Gives the file up, with what failed and why.
  bool fail(const std::string& what, unsigned long reason);
  bool fail(const std::string& what, const char* why);
  bool open_opened(HANDLE file);
  bool open_missing();
  // The folder the new file is made in, held as the replaced file is:
  // nobody renames or removes it meanwhile.
  bool hold_folder();
  // The file the text goes to, beside the name; failure begins the message.
  bool make_temporary(const char* failure);
  // With the console's control handler held off, the file under the path's
  // name.
  bool put_in_place();
  // The new file, closed, removed only while its name still holds it.
  void remove_closed_temporary();

  Kind kind_ = Kind::kNone;
  std::string path_;  // as given, for messages
  int standard_output_ = 1;
  std::wstring full_;        // the path made full, \\?\ form
  HANDLE target_ = nullptr;  // the replaced file itself, held against renaming
  FileId target_id_;
  DWORD target_attributes_ = 0;
  std::wstring target_path_;  // its name, from the handle
  HANDLE folder_ = nullptr;   // the folder of the name, held
  FileId folder_id_;
  std::wstring folder_path_;     // the folder the new file is made in
  std::wstring name_;            // the new name in it
  int fd_ = -1;                  // where the text goes
  HANDLE file_ = nullptr;        // its handle
  std::wstring temporary_path_;  // the new file's name while it has one of its own
  FileId temporary_id_;
  std::string failure_;
};

bool ReplacedFile::Platform::fail(const std::string& what, unsigned long reason) {
  return fail(what, base::system_reason(static_cast<int>(reason)).c_str());
}

bool ReplacedFile::Platform::fail(const std::string& what, const char* why) {
  abandon();
  failure_ = what + ": " + why;
  return false;
}

bool ReplacedFile::Platform::open(const std::string& path, int standard_output) {
  abandon();
  path_ = path;
  failure_.clear();
  standard_output_ = standard_output;
  if (path == "-") {
    kind_ = Kind::kStandardOutput;
    fd_ = standard_output;
    return true;
  }
  const std::string what = "cannot write " + quoted(path);
  if (path.empty()) return fail(what, ERROR_FILE_NOT_FOUND);
  std::wstring wide;
  if (!base::utf16_from_utf8(path, wide) || wide.find(L'\0') != std::wstring::npos)
    return fail(what, ERROR_INVALID_NAME);
  if (!full_path(wide, full_)) return fail(what, GetLastError());
  // Opened for writing, so that a file this user may not write is refused
  // now; shared for reading and writing but not for deletion, so that it
  // keeps its names while the table is made.
  const HANDLE file = CreateFileW(full_.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) return open_opened(file);
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) return fail(what, error);
  return open_missing();
}

bool ReplacedFile::Platform::open_opened(HANDLE file) {
  const std::string what = "cannot write " + quoted(path_);
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    // A console, NUL or a pipe takes the text as it comes, on this handle.
    file_ = file;
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd_ < 0) {
      CloseHandle(file);
      file_ = nullptr;
      return fail(what, ERROR_TOO_MANY_OPEN_FILES);
    }
    kind_ = Kind::kDirect;
    return true;
  }
  target_ = file;
  BY_HANDLE_FILE_INFORMATION information;
  if (!file_id(file, target_id_) || !GetFileInformationByHandle(file, &information))
    return fail(what, GetLastError());
  target_attributes_ = information.dwFileAttributes;
  const intptr_t out = _get_osfhandle(standard_output_);
  FileId out_id;
  if (out != -1 && out != -2 && GetFileType(reinterpret_cast<HANDLE>(out)) == FILE_TYPE_DISK &&
      file_id(reinterpret_cast<HANDLE>(out), out_id) && out_id == target_id_) {
    abandon();
    kind_ = Kind::kStandardOutput;
    fd_ = standard_output_;
    return true;
  }
  if ((target_attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(what, kDirectory);
  // Replaced only where it could be written: a read-only file stays, even
  // for an administrator, as it would for an editor.
  if ((target_attributes_ & FILE_ATTRIBUTE_READONLY) != 0) return fail(what, ERROR_ACCESS_DENIED);
  // The folder that holds the file opened, and its name there, from the
  // handle: through a link, the file it leads to.
  if (!final_path(file, target_path_)) target_path_ = full_;
  const size_t slash = target_path_.rfind(L'\\');
  if (slash == std::wstring::npos) return fail(what, ERROR_INVALID_NAME);
  folder_path_ = target_path_.substr(0, slash);
  if (!hold_folder()) return fail(what, GetLastError());
  kind_ = Kind::kReplacement;
  return make_temporary("cannot create a file beside ");
}

bool ReplacedFile::Platform::hold_folder() {
  // One that cannot be listed still serves, without the hold.
  HANDLE folder = CreateFileW(folder_path_.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    folder = CreateFileW(folder_path_.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  folder_ = folder;
  return file_id(folder, folder_id_);
}

bool ReplacedFile::Platform::open_missing() {
  const std::string what = "cannot write " + quoted(path_);
  const size_t slash = full_.rfind(L'\\');
  if (slash == std::wstring::npos) return fail(what, ERROR_INVALID_NAME);
  name_ = full_.substr(slash + 1);
  if (name_.empty()) return fail(what, kDirectory);
  folder_path_ = full_.substr(0, slash);
  if (!hold_folder()) return fail(what, GetLastError());
  kind_ = Kind::kNew;
  return make_temporary("cannot create a file beside ");
}

bool ReplacedFile::Platform::make_temporary(const char* failure) {
  const std::string what = failure + quoted(path_);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::wstring path = folder_path_ + L"\\" + temporary_name();
    // Shared with nobody: no one else opens, renames or removes it.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return fail(what, error);
    }
    file_ = file;
    temporary_path_ = path;
    if (!mark_for_deletion(file, true)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      file_ = nullptr;
      DeleteFileW(path.c_str());  // just made, and never written
      temporary_path_.clear();
      return fail(what, error);
    }
    if (!file_id(file, temporary_id_)) return fail(what, GetLastError());
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd_ < 0) return fail(what, ERROR_TOO_MANY_OPEN_FILES);
    return true;
  }
  return fail(what, ERROR_FILE_EXISTS);
}

bool ReplacedFile::Platform::finish(std::string_view text) {
  if (kind_ == Kind::kNone) return false;
  const std::string what = "cannot write " + quoted(path_);
  if (!base::write_all(fd_, text)) return fail(what, base::last_system_failure());
  if (kind_ == Kind::kReplacement || kind_ == Kind::kNew) {
    if (!FlushFileBuffers(file_)) return fail(what, GetLastError());
    if (kind_ == Kind::kReplacement) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = (target_attributes_ & kKeptAttributes) != 0
                                 ? target_attributes_ & kKeptAttributes
                                 : FILE_ATTRIBUTE_NORMAL;
      if (!SetFileInformationByHandle(file_, FileBasicInfo, &basic, sizeof basic))
        return fail(what, GetLastError());
    }
    if (!put_in_place()) return false;
  } else if (kind_ == Kind::kDirect) {
    const int fd = fd_;
    fd_ = -1;
    file_ = nullptr;
    if (_close(fd) != 0) return fail(what, base::last_system_failure());
  }
  abandon();  // nothing is left to give up: the handles close
  return true;
}

bool ReplacedFile::Platform::put_in_place() {
  const std::string what = "cannot put " + quoted(path_) + " in place";
  SignalsHeld held;
  if (!mark_for_deletion(file_, false)) return fail(what, GetLastError());
  if (kind_ == Kind::kNew) {
    if (!rename_without_replacing(file_, folder_path_ + L"\\" + name_)) {
      const DWORD error = GetLastError();
      mark_for_deletion(file_, true);
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return fail(what, kTaken);
      return fail(what, error);
    }
    temporary_path_.clear();
    FlushFileBuffers(file_);  // the new name on the disk as well: best effort
    return true;
  }
  // ReplaceFileW opens both files by their names: the new one is closed
  // first, then the old one given up.
  const int fd = fd_;
  fd_ = -1;
  file_ = nullptr;
  _close(fd);
  CloseHandle(target_);
  target_ = nullptr;
  if (!ReplaceFileW(target_path_.c_str(), temporary_path_.c_str(), nullptr, 0, nullptr, nullptr)) {
    const DWORD error = GetLastError();
    remove_closed_temporary();
    return fail(what, error);
  }
  temporary_path_.clear();
  return true;
}

void ReplacedFile::Platform::remove_closed_temporary() {
  // Only the file this command made, by its file ID: a file that took its
  // name meanwhile stays.
  const HANDLE file =
      CreateFileW(temporary_path_.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileId id;
  if (file != INVALID_HANDLE_VALUE && file_id(file, id) && id == temporary_id_)
    mark_for_deletion(file, true);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  temporary_path_.clear();
}

bool ReplacedFile::Platform::same_file(const Platform& other) const {
  if (kind_ == Kind::kNone || other.kind_ == Kind::kNone || kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::kStandardOutput:
      return true;
    case Kind::kReplacement:
      return target_id_ == other.target_id_;
    case Kind::kNew:
      return folder_id_ == other.folder_id_ && same_name(name_, other.name_);
    case Kind::kDirect: {
      FileId mine, theirs;
      if (file_id(file_, mine) && file_id(other.file_, theirs)) return mine == theirs;
      return same_name(full_, other.full_);  // a device has no file ID: NUL and NUL
    }
    case Kind::kNone:
      break;
  }
  return false;
}

void ReplacedFile::Platform::abandon() {
  // A new file, still marked, goes as it closes.
  if (kind_ != Kind::kStandardOutput && fd_ >= 0) {
    _close(fd_);
  } else if (kind_ != Kind::kStandardOutput && file_ != nullptr) {
    CloseHandle(file_);
  }
  fd_ = -1;
  file_ = nullptr;
  temporary_path_.clear();
  if (target_ != nullptr) CloseHandle(target_);
  target_ = nullptr;
  if (folder_ != nullptr) CloseHandle(folder_);
  folder_ = nullptr;
  kind_ = Kind::kNone;
}

ReplacedFile::ReplacedFile() : ReplacedFile(Options{}) {}
ReplacedFile::ReplacedFile(const Options& options)
    : platform_(std::make_unique<Platform>(options)) {}
ReplacedFile::~ReplacedFile() = default;
bool ReplacedFile::open(const std::string& path, int standard_output) {
  return platform_->open(path, standard_output);
}
bool ReplacedFile::finish(std::string_view text) { return platform_->finish(text); }
void ReplacedFile::abandon() { platform_->abandon(); }
bool ReplacedFile::is_standard_output() const { return platform_->is_standard_output(); }
bool ReplacedFile::same_file(const ReplacedFile& other) const {
  return platform_->same_file(*other.platform_);
}
const std::string& ReplacedFile::failure() const { return platform_->failure(); }

}  // namespace table
