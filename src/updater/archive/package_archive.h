#pragma once
// compacta and descompacta, the archive methods of the update window: they set up the ZIP
// control, prompt for floppy disks in multi-disk mode, drive the progress window from the
// control's events and write the window's status line after a failure.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"
#include "updater/archive/zip_control.h"

namespace keldora::updater {

// The cores the archive work may use, from [versao] nucleosZip (0: every core).
unsigned archive_threads(const platform::Settings& settings);

class PackageArchive {
 public:
  using StatusLine = std::function<void(std::string_view)>;
  // `senha_pacote` is the package password (secret); `status` writes the window's status line.
  // The compression level and the cores used come from [versao] nivelCompactacao and nucleosZip.
  PackageArchive(platform::Session& session, StatusLine status, std::string senha_pacote);

  // Packs the files matching `selection` (patterns separated by carriage returns) into `archive`,
  // without password. False on failure or when the first disk prompt is cancelled.
  bool compacta(bool multidisk, std::string_view archive, std::string_view selection);
  // Extracts the entries of `archive` matching `selection` into the current folder with the
  // package password. False on failure.
  bool descompacta(bool multidisk, std::string_view archive, std::string_view selection);

  // The new-disk prompt for `disk` (0: the last disk); a cancel sets the control's Abort and
  // closes the progress window. Returns and keeps the answer: 1 OK, 2 Cancel.
  int Newdisk(ZipControl& control, int disk);
  int nAnswer = 0;

  // The result of the last Add or Extract (0 success) and the entries extraction skipped.
  int last_result() const { return last_result_; }
  const std::vector<std::string>& skipped() const { return skipped_; }

 private:
  ZipControl make_control(bool multidisk, std::string_view archive, std::string_view selection);
  int run(ZipControl& control, int (ZipControl::*operation)(int));

  platform::Session& session_;
  StatusLine status_;
  std::string senha_pacote_;
  int last_result_ = 0;
  std::vector<std::string> skipped_;
};

}  // namespace keldora::updater
