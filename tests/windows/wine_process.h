// What the Linux side of the Windows tests shares: the Windows build
// (IMP_WINDOWS_BUILD, which run_windows_tests.sh gives), a path of this
// machine as Wine names it, and a command's output through the shell.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace wine_process {

inline std::string windows_build() {
  const char* build = std::getenv("IMP_WINDOWS_BUILD");
  return build == nullptr ? "" : build;
}

inline std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A path of this machine as Wine names it: its root is drive Z.
inline std::string windows_path(const std::string& path) {
  std::string name = "Z:" + path;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Standard output of a command, and its exit status.
inline std::string command_output(const std::string& command, int* status = nullptr) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char chunk[4096];
  while (size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
  const int ended = ::pclose(pipe);
  if (status != nullptr) *status = ended;
  return text;
}

}  // namespace wine_process
