/*
 * Prints a report layout, normally from a temporary copy, between two sets of commands read from
 * the layout's companion text file. ImpressaoGeral settles the file names, copies the layout,
 * parses the hooks, runs the first set, prints the copies and runs the second set. It remembers
 * the work area selected on entry and selects it again around hooks and printing, because a hook
 * may move to another one. register_impressao publishes it as a routine, so that callers can reach
 * it by name.
 */
#include "library/business/impressao.h"

#include <fstream>
#include <iterator>

#include "platform/expr/statements.h"
#include "platform/files/file_ops.h"
#include "platform/report/output.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;
namespace text = platform::text;
namespace files = platform::files;

namespace {

// The layout's name without its ending, and the ending ("" when it has none).
std::pair<std::string, std::string> stem_and_extension(std::string_view name) {
  // A dot starts an ending only when it comes after the last separator: in "C:\dados.v2\nota" the
  // last dot belongs to the folder, so the whole name is the stem and the ending is empty.
  const auto slash = name.find_last_of("\\/:");
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string file_name_of(std::string_view name) {
  const auto slash = name.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

void show_error(Session& session, const std::string& message) {
  session.message({message, "", platform::ui::Icon::Stop});
}

void run_hooks(Session& session, const std::vector<std::string>& commands, int area) {
  auto& data = platform::tables::data_session(session);
  platform::expr::StatementRunner runner(session);
  // The area is selected again before each command, since the previous one may have changed it. A
  // failing command is shown and the next one still runs.
  for (const auto& command : commands) {
    (void)data.select(area);
    if (auto ran = runner.run(command); !ran)
      show_error(session, text::lit("Comando do relatório falhou: ") + command + "\n" + ran.error().message);
  }
}

// The temporary copy of a layout's files (.FRX and its memo .FRT), removed with the object.
struct LayoutCopy {
  Session& session;
  std::vector<std::string> files;
  ~LayoutCopy() {
    for (const auto& f : files) (void)files::erase(session.paths(), f);
  }
};

}  // namespace

GanchosRelatorio leGanchosRelatorio(std::string_view texto) {
  GanchosRelatorio ganchos;
  std::size_t start = 0;
  while (start < texto.size()) {
    std::size_t end = texto.find('\n', start);
    std::string line(texto.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    start = end == std::string_view::npos ? texto.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.resize(200, ' ');
    // Only the first "=" splits, so "Comando = x = 1" gives the key "COMANDO" and the command "x =
    // 1". The trims also take off the padding added above.
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    const std::string key = text::upper(text::trim(std::string_view(line).substr(0, equals)));
    const std::string command(text::trim(std::string_view(line).substr(equals + 1)));
    if (key == "COMANDO") ganchos.antes.push_back(command);
    else if (key == "COMANDO FINAL") ganchos.depois.push_back(command);
  }
  return ganchos;
}

bool ImpressaoGeral(Session& session, std::string_view tsRelatorio, std::optional<std::string> tsModo, int tnCopias,
                    std::optional<std::string> tsArquivo) {
  const std::string relatorio(text::trim(tsRelatorio));
  if (relatorio.empty()) return false;
  const int copias = tnCopias < 1 ? 1 : tnCopias;
  const std::string arquivo = tsArquivo && !text::trim(*tsArquivo).empty() ? *tsArquivo : platform::unique_name() + ".pdf";
  auto [stem, extension] = stem_and_extension(relatorio);
  if (extension.empty()) extension = ".FRX";
  const std::string layout = stem + extension;

  auto& data = platform::tables::data_session(session);
  const int area = data.selected();
  auto restore = data.guard();

  // Print from a copy of the layout's files, so that a layout being changed meanwhile (or the
  // designer) never touches the one on disk; a layout that cannot be copied prints from itself.
  std::string printed = layout;
  // Declared before the report, so it is destroyed after it: the temporary files are erased only
  // once the report object is gone.
  LayoutCopy copy{session, {}};
  if (file_name_of(stem).rfind('_', 0) != 0) {
    const std::string temporary = stem + platform::unique_name();
    const std::string frx = temporary + extension, frt = temporary + ".FRT";
    // The names are recorded before copying, so a copy that succeeds for only one of the two files
    // is erased as well. In that case printed still names the original layout.
    copy.files = {frx, frt};
    if (files::copy_file(session.paths(), layout, frx) && files::copy_file(session.paths(), stem + ".FRT", frt))
      printed = frx;
  }

  const std::string modo = tsModo && !text::trim(*tsModo).empty() ? text::upper(text::trim(*tsModo)) : "V";

  GanchosRelatorio ganchos;
  // The companion is looked up by the original stem, since the temporary copy has none. Without it
  // both hook lists stay empty.
  if (auto fri = session.paths().resolve(stem + ".Fri"); fri && std::filesystem::is_regular_file(*fri)) {
    std::ifstream in(*fri, std::ios::binary);
    ganchos = leGanchosRelatorio(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  run_hooks(session, ganchos.antes, area);

  // Turns false only when the layout cannot be opened. A failed print is shown and ends the
  // remaining copies, but the result stays true.
  bool ok = true;
  auto frx = session.paths().resolve(printed);
  auto report = frx ? platform::report::Report::open(*frx) : platform::Result<platform::report::Report>(frx.error());
  if (!report) {
    show_error(session, report.error().message);
    ok = false;
  } else {
    for (int i = 0; i < copias; ++i) {
      (void)data.select(area);
      if (auto printed_copy = report->print(session, modo, arquivo); !printed_copy) {
        show_error(session, printed_copy.error().message);
        break;
      }
      if (modo != "I" && modo != "V" && modo != "A") break;  // the designer opens once
    }
  }
  // These hooks run even when the layout could not be opened, so they can undo what the first set
  // did.
  run_hooks(session, ganchos.depois, area);
  (void)data.select(area);
  return ok;
}

void register_impressao(Session& session) {
  session.routines().define(
      "funcoesprincipal", "ImpressaoGeral",
      [](Session& s, Arguments& a) {
        // An argument that is absent or not text counts as not given: a missing layout becomes ""
        // and makes the routine return false, while mode and file fall back to their defaults.
        auto text_or_none = [&](std::size_t i) -> std::optional<std::string> {
          if (!a.passed(i) || !a[i].is_text()) return std::nullopt;
          return a[i].text();
        };
        const int copias = a.passed(2) && a[2].is_number() ? static_cast<int>(a.number(2)) : 1;
        return Value(ImpressaoGeral(s, text_or_none(0).value_or(""), text_or_none(1), copias, text_or_none(3)));
      },
      {"tsRelatorio", "tsModo", "tnCopias", "tsArquivo"}, "CL CL NL CL");
}

}  // namespace keldora::library
