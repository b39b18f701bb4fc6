// A scratch directory for tests, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TTempDir {
public:
  TTempDir() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "dalvo-test-XXXXXX").string();
    if (!::mkdtemp(Pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    Path = Pattern;
  }
  ~TTempDir() {
    std::error_code Ec;
    std::filesystem::remove_all(Path, Ec);
  }
  void Write(const std::string& Relative, const std::string& Text) const {
    std::filesystem::create_directories((Path / Relative).parent_path());
    std::ofstream(Path / Relative) << Text;
  }
  std::string operator/(const std::string& Relative) const { return (Path / Relative).string(); }
  std::filesystem::path Path;
};

