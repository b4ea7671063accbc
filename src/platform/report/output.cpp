/*
 * Renders a loaded layout to a PDF and delivers it by mode: sent to a printer, shown in a viewer
 * or left at a given path. Opening reads the layout once; each print that produces output renders
 * it afresh against the session, and rendering also shows the warning about undrawn features. The
 * path of the last PDF is kept only in the modes where the file outlives the call.
 */
#include "platform/report/output.h"

#include <fstream>
#include <iterator>

#include "platform/printing/printer.h"
#include "platform/report/render.h"
#include "platform/session/unique_name.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace keldora::platform::report {

namespace fs = std::filesystem;

namespace {

// Removes a temporary file when it goes out of scope.
struct TemporaryFile {
  fs::path path;
  // The error_code overload reports failure without throwing, which matters in a destructor, and a
  // file that was never created is no error.
  ~TemporaryFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

fs::path temporary_pdf() { return fs::temp_directory_path() / (unique_name() + ".pdf"); }

}  // namespace

Result<Report> Report::open(const fs::path& frx) {
  auto layout = read_layout(frx);
  if (!layout) return layout.error();
  Report r;
  r.layout_ = std::move(*layout);
  r.name_ = frx.stem().string();
  return r;
}

Result<void> Report::render(Session& session, const fs::path& pdf) {
  auto done = render_pdf(session, layout_, pdf, page_size(session.settings()));
  if (!done) return done.error();
  if (!done->unsupported.empty() && !warned_) {
    warned_ = true;
    std::string list;
    for (const auto& item : done->unsupported) list += (list.empty() ? "" : "; ") + item;
    session.message({text::lit("O relatório ") + name_ + text::lit(" foi impresso sem o que o gerador ainda não desenha: ") +
                         list + ".",
                     "", ui::Icon::Exclamation});
  }
  return {};
}

Result<void> Report::print(Session& session, std::string_view mode, std::string_view output_file) {
  // Cleared first, so a cancelled dialog, a failed render or the designer mode leaves no path from
  // an earlier print.
  last_pdf_.clear();
  const std::string m = text::upper(text::trim(mode));
  if (m == "I") {
    auto printer = session.ui().choose_printer();
    if (!printer) return {};
    // Guarded before rendering, so the PDF is removed even if drawing fails; on success it lives
    // until print_document has returned.
    TemporaryFile pdf{temporary_pdf()};
    if (auto drawn = render(session, pdf.path); !drawn) return drawn;
    std::ifstream in(pdf.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return printing::printer_named(session.settings(), *printer)->print_document(name_, bytes, "application/pdf");
  }
  if (m == "V") {
    const fs::path pdf = temporary_pdf();
    if (auto drawn = render(session, pdf); !drawn) return drawn;
    // Set before the viewer starts, so the path stays available when the preview cannot be shown.
    last_pdf_ = pdf;
    const std::string viewer = session.settings().get("relatorio", "visualizador").value_or("xdg-open");
    // A missing setting falls back to xdg-open, while a blank one keeps the preview file and
    // starts no viewer.
    if (text::trim(viewer).empty()) return {};
    const std::string line = shell::quote_argument(viewer) + " " + shell::quote_argument(pdf.string(), true);
    if (auto shown = shell::start_program(session, line, shell::Wait::no); !shown)
      return make_error(text::lit("A prévia foi gravada em ") + pdf.string() +
                        text::lit(", mas não pôde ser mostrada: ") + shown.error().message);
    return {};
  }
  if (m == "A") {
    auto target = session.paths().resolve(output_file);
    if (!target) return target.error();
    if (auto drawn = render(session, *target); !drawn) return drawn;
    last_pdf_ = *target;
    return {};
  }
  session.message(ui::information(text::lit("Este sistema não tem o editor de relatórios: o relatório ") + name_ +
                                  text::lit(" não foi aberto nem impresso.")));
  return {};
}

}  // namespace keldora::platform::report
