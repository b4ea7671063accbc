#pragma once
// The settings file: one INI file, UTF-8 on disk, values Windows-1252 inside. Found through the
// environment variable KELDORA_CONFIG when set, else keldora.ini in the folder where the program
// starts. Sections and keys compare without regard to case. README.md lists every setting.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/value/result.h"

namespace keldora::platform {

class Settings {
 public:
  Settings() = default;
  // A missing file is an error here; a damaged one names the line.
  static Result<Settings> load(const std::filesystem::path& file);
  // KELDORA_CONFIG or start_folder/keldora.ini; no file there means no settings (all defaults).
  static Result<Settings> load_default(const std::filesystem::path& start_folder);
  static Result<Settings> parse(std::string_view utf8, std::string_view origin = "settings");

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string get_or(std::string_view section, std::string_view key, std::string_view fallback) const;
  void set(std::string_view section, std::string_view key, std::string value);
  // The keys of a section, in file order.
  std::vector<std::pair<std::string, std::string>> section(std::string_view section) const;

  const std::filesystem::path& file() const { return file_; }
  // Warnings found while loading, for instance a file holding a secret that other users can read.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Keys that hold secrets: never logged or shown; a file holding one must be readable by its
  // owner only.
  static bool is_secret(std::string_view key);

 private:
  struct Entry { std::string section, key, value; };
  std::vector<Entry> entries_;
  std::filesystem::path file_;
  std::vector<std::string> warnings_;
};

// The Windows folder with a trailing backslash: WINDIR when the environment has it, else
// [versao] pastaWindows (C:\WINDOWS\).
std::string windows_folder(const Settings& settings);

}  // namespace keldora::platform
