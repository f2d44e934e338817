// A fresh temporary folder, removed with its contents at the end of a test.
#pragma once

#include <filesystem>
#include <string>

#include <stdlib.h>

struct TestDir {
  std::filesystem::path path;
  TestDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarnvik-host-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
