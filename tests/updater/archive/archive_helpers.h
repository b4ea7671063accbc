#pragma once
// Real packages for the archive tests: files of table-like and random bytes, archives written
// by Info-ZIP, by 7-Zip and by libzip itself, and the oracle tools run as real processes.
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support/test_session.h"

namespace keldora::testing {

// Runs a command line made of test-controlled paths; its exit status and standard output.
inline std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Record-like text that compresses as tables do, with some random bytes mixed in.
inline std::string table_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size);
  const char* words[] = {"CLIENTE ", "PRODUTO ", "0001234 ", "SAO PAULO ", "        ", "19.90   "};
  while (out.size() < size) {
    if (rng() % 8 == 0) out.push_back(static_cast<char>(rng()));
    else out += words[rng() % 6];
  }
  out.resize(size);
  return out;
}

// name -> contents of a set of files written into `folder`.
using Files = std::map<std::string, std::string>;
inline void write_files(const fs::path& folder, const Files& files) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) write_file(folder / name, bytes);
}

// The regular files of a folder and their contents.
inline Files files_in(const fs::path& folder) {
  Files out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() || e.is_symlink()) out[e.path().filename().string()] = read_file(e.path());
  return out;
}

// Compares two sets of files by name and bytes, naming the first difference only.
inline ::testing::AssertionResult same_files(const Files& got, const Files& want) {
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) return ::testing::AssertionFailure() << name << " is missing";
    if (it->second != bytes)
      return ::testing::AssertionFailure() << name << " differs: " << it->second.size() << " bytes, " << bytes.size()
                                           << " wanted";
  }
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) return ::testing::AssertionFailure() << name << " is not wanted";
  return ::testing::AssertionSuccess();
}

// Every path below `root`, for checking that nothing was written where it must not be.
inline std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// An archive written by libzip: each entry with its name as given, optionally encrypted, and
// entries marked as symbolic links.
struct RawEntry {
  std::string name;
  std::string bytes;
  bool link = false;
};
inline bool write_libzip(const fs::path& archive, const std::vector<RawEntry>& entries, const char* password = nullptr,
                         zip_uint16_t method = ZIP_EM_AES_256) {
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    if (idx < 0) return zip_discard(za), false;
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    if (password) zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), method, password);
    if (e.link)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  return zip_close(za) == 0;
}

}  // namespace keldora::testing
