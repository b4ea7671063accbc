#include "updater/install/backup_check.h"

#include "platform/session/unique_name.h"
#include "platform/text/text.h"
#include "updater/archive/zip_verify.h"

namespace keldora::updater::install {

bool archive_reads_back(const std::filesystem::path& archive, unsigned threads) {
  return updater::zipwork::reads_back(archive, threads);
}

bool is_backup_name(std::string_view name, std::string_view extension) {
  constexpr std::size_t kStem = 17;  // V, 14 digits, AM or PM
  if (name.size() != kStem + extension.size() || (name[0] != 'V' && name[0] != 'v')) return false;
  for (std::size_t i = 1; i < 15; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  std::string_view half = name.substr(15, 2);
  if (!platform::text::iequals(half, "AM") && !platform::text::iequals(half, "PM")) return false;
  return platform::text::iequals(name.substr(kStem), extension);
}

bool is_backup_being_written(std::string_view name) {
  // The archive library writes beside an archive under its name, a dot and six random letters;
  // the packer's workers write their shares under unique names ("_XXXXXXXXX.tmp").
  if (name.size() < 8 || name[name.size() - 7] != '.') return false;
  std::string_view archive = name.substr(0, name.size() - 7);
  bool share = archive.size() == 14 && platform::text::iequals(archive.substr(10), ".tmp") &&
               platform::is_unique_name(archive.substr(0, 10));
  return share || is_backup_name(archive, ".ZIP");
}

}  // namespace keldora::updater::install
