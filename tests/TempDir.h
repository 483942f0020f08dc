/*
 * Gives a test a scratch folder that lives as long as its object, and reads whole files back
 * unchanged.
 */
#pragma once
#include <filesystem>
#include <random>
#include <string>

namespace lorvex::testing {

// A fresh folder under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("lorvex-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // Failures land in `ec`, which is ignored, instead of throwing out of the destructor.
    std::error_code ec;
    // Deleting entries needs write and search rights on the folder, which a test may have dropped.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
  std::FILE* f = std::fopen(p.string().c_str(), "rb");
  // A file that cannot be opened reads like an empty one.
  if (!f) return {};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace lorvex::testing
