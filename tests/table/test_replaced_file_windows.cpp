// The whole-or-nothing file on Windows, in this process, against a folder of
// its own: every way of spelling a path, what a replacement keeps, what
// others do to the names meanwhile, and that nothing is ever left beside the
// file. Run under Wine by make windows-test.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/system_reason.h"
#include "base/wide_text.h"
#include "table/files/replaced_file.h"

namespace {

std::string narrow(const std::wstring& text) { return base::utf8_from_utf16(text); }

std::string reason(DWORD error) { return base::system_reason(static_cast<int>(error)); }

// Every path below in the \\?\ form, which no call cuts at MAX_PATH.
std::wstring long_form(const std::wstring& path) { return L"\\\\?\\" + path; }

bool write_file(const std::wstring& path, const std::string& text) {
  const HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole =
      WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  return whole;
}

std::string read_file(const std::wstring& path) {
  const HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}

class ReplacedFileWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    wchar_t name[16];
    swprintf(name, 16, L"imp-rf-%08lx", GetCurrentProcessId() ^ GetTickCount());
    folder_ = std::wstring(temp) + name;
    ASSERT_TRUE(CreateDirectoryW(long_form(folder_).c_str(), nullptr));
  }
  void TearDown() override { remove_tree(folder_); }

  static void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(long_form(folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        SetFileAttributesW(long_form(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove_tree(path);
        } else {
          DeleteFileW(long_form(path).c_str());
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(long_form(folder).c_str());
  }

  // The names in a folder, sorted.
  static std::vector<std::string> names(const std::wstring& folder) {
    std::vector<std::string> result;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(long_form(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return result;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") result.push_back(narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(result.begin(), result.end());
    return result;
  }

  std::string path(const std::wstring& name) const { return narrow(folder_ + L"\\" + name); }

  std::wstring folder_;
};

// However the path is spelt, a new file is made and then replaced, and
// nothing else is left in its folder.
TEST_F(ReplacedFileWindows, EverySpellingOfAPathWorks) {
  ASSERT_TRUE(CreateDirectoryW(long_form(folder_ + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(long_form(folder_ + L"\\Папка").c_str(), nullptr));
  // A folder deep enough that its files' names pass MAX_PATH.
  std::wstring deep = folder_;
  for (int level = 0; level < 5; ++level) {
    deep += L"\\" + std::wstring(60, wchar_t(L'a' + level));
    ASSERT_TRUE(CreateDirectoryW(long_form(deep).c_str(), nullptr));
  }
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
  const std::string drive = narrow(folder_.substr(0, 2));  // "C:": that drive's own folder
  const struct {
    const char* name;
    std::string path;
    std::wstring folder, file;
  } rows[] = {
      {"relative", "plot.svg", folder_, L"plot.svg"},
      {"forward slashes", "sub/plot.svg", folder_ + L"\\sub", L"plot.svg"},
      {"dot dot", "sub\\..\\sub\\.\\dots.svg", folder_ + L"\\sub", L"dots.svg"},
      {"drive-relative", drive + "drive.svg", folder_, L"drive.svg"},
      {"full", path(L"full.svg"), folder_, L"full.svg"},
      {"long form", "\\\\?\\" + path(L"sub\\long-form.svg"), folder_ + L"\\sub", L"long-form.svg"},
      {"cyrillic", "Папка/График.svg", folder_ + L"\\Папка", L"График.svg"},
      {"past MAX_PATH", narrow(deep) + "\\длинный.svg", deep, L"длинный.svg"},
  };
  ASSERT_GT(rows[7].path.size(), 300u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* text : {"first", "second"}) {
      table::ReplacedFile file;
      ASSERT_TRUE(file.open(row.path)) << file.failure();
      ASSERT_TRUE(file.finish(text)) << file.failure();
      EXPECT_EQ(read_file(row.folder + L"\\" + row.file), text);
    }
    const std::vector<std::string> left = names(row.folder);
    EXPECT_TRUE(std::find(left.begin(), left.end(), narrow(row.file)) != left.end());
    for (const std::string& name : left) EXPECT_EQ(name.find(".imp-table-"), std::string::npos);
  }
  SetCurrentDirectoryW(L"C:\\");
}

// A replaced file keeps what Wine and Windows both let it keep: hidden and
// system. (Its DACL, creation time and streams are ReplaceFileW's to keep,
// which Wine does not show.)
TEST_F(ReplacedFileWindows, AReplacedFileKeepsItsAttributes) {
  const std::wstring plot = folder_ + L"\\plot.svg";
  ASSERT_TRUE(write_file(plot, "old"));
  ASSERT_TRUE(
      SetFileAttributesW(long_form(plot).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  table::ReplacedFile file;
  ASSERT_TRUE(file.open(narrow(plot))) << file.failure();
  ASSERT_TRUE(file.finish("new")) << file.failure();
  EXPECT_EQ(read_file(plot), "new");
  const DWORD kept = GetFileAttributesW(long_form(plot).c_str());
  EXPECT_EQ(kept & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(names(folder_), std::vector<std::string>{"plot.svg"});
}

// What cannot be written is refused at open, in the Linux build's words with
// the system's reason, and stays as it was.
TEST_F(ReplacedFileWindows, WhatCannotBeWrittenIsRefusedAtOpen) {
  const std::wstring read_only = folder_ + L"\\read-only.svg";
  ASSERT_TRUE(write_file(read_only, "kept"));
  ASSERT_TRUE(SetFileAttributesW(long_form(read_only).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(long_form(folder_ + L"\\folder").c_str(), nullptr));
  const struct {
    const char* name;
    std::string path, failure;
  } rows[] = {
      {"read-only", path(L"read-only.svg"),
       "cannot write \"" + path(L"read-only.svg") + "\": " + reason(ERROR_ACCESS_DENIED)},
      {"a folder", path(L"folder"), "cannot write \"" + path(L"folder") + "\": Is a directory"},
      {"a missing folder", path(L"no\\such\\plot.svg"),
       "cannot write \"" + path(L"no\\such\\plot.svg") + "\": " + reason(ERROR_PATH_NOT_FOUND)},
      {"a trailing backslash", path(L"new\\"),
       "cannot write \"" + path(L"new\\") + "\": Is a directory"},
      {"empty", "", "cannot write \"\": " + reason(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    table::ReplacedFile file;
    EXPECT_FALSE(file.open(row.path));
    EXPECT_EQ(file.failure(), row.failure);
  }
  EXPECT_EQ(read_file(read_only), "kept");
  EXPECT_EQ(names(folder_), (std::vector<std::string>{"folder", "read-only.svg"}));
  SetFileAttributesW(long_form(read_only).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A new name that another file takes while the table is made is left to it;
// a file that is replaced keeps its names meanwhile: nobody renames or
// removes it, or its folder, until it is replaced.
TEST_F(ReplacedFileWindows, OthersCannotTakeTheNamesMeanwhile) {
  const std::wstring taken = folder_ + L"\\taken.svg";
  table::ReplacedFile file;
  ASSERT_TRUE(file.open(narrow(taken))) << file.failure();
  ASSERT_TRUE(write_file(taken, "theirs"));
  EXPECT_FALSE(file.finish("ours"));
  EXPECT_EQ(file.failure(),
            "cannot put \"" + narrow(taken) + "\" in place: the name now holds another file");
  EXPECT_EQ(read_file(taken), "theirs");

  const std::wstring sub = folder_ + L"\\sub", held = sub + L"\\held.svg";
  ASSERT_TRUE(CreateDirectoryW(long_form(sub).c_str(), nullptr));
  ASSERT_TRUE(write_file(held, "old"));
  table::ReplacedFile replacement;
  ASSERT_TRUE(replacement.open(narrow(held))) << replacement.failure();
  EXPECT_FALSE(MoveFileExW(long_form(held).c_str(), long_form(sub + L"\\moved.svg").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(long_form(held).c_str()));
  EXPECT_FALSE(MoveFileExW(long_form(sub).c_str(), long_form(folder_ + L"\\moved").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(replacement.finish("new")) << replacement.failure();
  EXPECT_EQ(read_file(held), "new");
  EXPECT_EQ(names(folder_), (std::vector<std::string>{"sub", "taken.svg"}));
  EXPECT_EQ(names(sub), std::vector<std::string>{"held.svg"});
}

// A file given up leaves nothing: neither a new name nor a change to an old
// file, and no temporary file beside them.
TEST_F(ReplacedFileWindows, AFileGivenUpLeavesNothing) {
  const std::wstring old_file = folder_ + L"\\old.svg";
  ASSERT_TRUE(write_file(old_file, "old"));
  {
    table::ReplacedFile fresh, replacement;
    ASSERT_TRUE(fresh.open(path(L"new.svg"))) << fresh.failure();
    ASSERT_TRUE(replacement.open(narrow(old_file))) << replacement.failure();
    EXPECT_EQ(names(folder_).size(), 3u);  // the two files the plots are written to
    replacement.abandon();
  }
  EXPECT_EQ(names(folder_), std::vector<std::string>{"old.svg"});
  EXPECT_EQ(read_file(old_file), "old");
}

// Two spellings of one file, or of one new name, are one file; NUL is NUL.
TEST_F(ReplacedFileWindows, OneFileHoweverItIsSpelt) {
  ASSERT_TRUE(write_file(folder_ + L"\\old.svg", "old"));
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
  const struct {
    const char* name;
    std::string one, other;
    bool same;
  } rows[] = {
      {"an old file", "old.svg", "./OLD.SVG", true},
      {"a new name", "new.svg", path(L"NEW.svg"), true},
      {"two new names", "new.svg", "other.svg", false},
      {"NUL", "NUL", "nul", true},
      {"standard output", "-", "-", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    table::ReplacedFile one, other;
    ASSERT_TRUE(one.open(row.one)) << one.failure();
    ASSERT_TRUE(other.open(row.other)) << other.failure();
    EXPECT_EQ(one.same_file(other), row.same);
  }
  SetCurrentDirectoryW(L"C:\\");
}

// The temporary file is marked for deletion until it takes its name: a
// process killed while it writes leaves nothing behind.
TEST_F(ReplacedFileWindows, AKilledCommandLeavesNothing) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command_path = self;
  command_path = command_path.substr(0, command_path.rfind(L'\\'));  // tests
  command_path =
      command_path.substr(0, command_path.rfind(L'\\')) + L"\\integral_method_pryamoug-table.exe";
  ASSERT_TRUE(write_file(folder_ + L"\\plot.svg", "old"));
  std::wstring command = L"\"" + command_path + L"\" 0 1 32767 1 1e-12 --reference --plot \"" +
                         folder_ + L"\\plot.svg\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  startup.hStdOutput = startup.hStdError = nul;
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process));
  // Until its temporary file shows beside the plot.
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    for (const std::string& name : names(folder_)) seen = seen || name.starts_with(".imp-table-");
    if (!seen) Sleep(10);
  }
  EXPECT_TRUE(seen);
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(nul);
  EXPECT_EQ(names(folder_), std::vector<std::string>{"plot.svg"});
  EXPECT_EQ(read_file(folder_ + L"\\plot.svg"), "old");
}

}  // namespace
