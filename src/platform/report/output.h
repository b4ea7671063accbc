#pragma once
// Printing a report layout in one of the runtime's modes:
//   "I" to a printer the user chooses (the PDF goes to that CUPS queue, or to the file printer
//       of [impressao] arquivo),
//   "V" a preview: the PDF written to a preview file in the temporary folder and shown with the
//       viewer of [relatorio] visualizador (default xdg-open),
//   "A" the PDF written to the output file,
//   any other mode opens the report designer, which this system does not have: a message says
//   so and nothing is printed.
// What the engine cannot draw is listed in one warning, at the first print of a Report (the
// copies that follow would only repeat it).
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/report/layout.h"
#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::platform::report {

class Report {
 public:
  // Reads the layout; a missing, cut or damaged layout (or memo file) is an error saying so.
  static Result<Report> open(const std::filesystem::path& frx);

  // Prints once over the rows of the selected work area. A printer dialog the user cancels
  // prints nothing and is no error. `output_file` (mode "A") is a path of the session's view.
  Result<void> print(Session& session, std::string_view mode, std::string_view output_file);

  // The PDF of the last print (the preview or output file; empty after "I" and the designer).
  const std::filesystem::path& last_pdf() const { return last_pdf_; }
  const Layout& layout() const { return layout_; }

 private:
  Result<void> render(Session& session, const std::filesystem::path& pdf);
  Layout layout_;
  std::string name_;  // the job's title
  std::filesystem::path last_pdf_;
  bool warned_ = false;
};

}  // namespace keldora::platform::report
