// What the whole-or-nothing file's tests look at: a file written through a
// path, and what the system tells of it.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <string>

#include "table/files/replaced_file.h"

namespace table_test {

// The file written whole through the path, or the reason it was refused.
inline std::string written(const std::string& path, const std::string& text = "new",
                           const table::ReplacedFile::Options& options = {}) {
  table::ReplacedFile file(options);
  if (!file.open(path)) return file.failure();
  if (!file.finish(text)) return file.failure();
  return "written";
}

// What a command prints of a file, read back in full.
inline std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

inline std::string attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t got = getxattr(path.c_str(), name, value, sizeof value);
  return got < 0 ? std::string() : std::string(value, static_cast<size_t>(got));
}

inline mode_t mode_of(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

}  // namespace table_test
