// A report layout from an untrusted source: the input is a layout table (.FRX) and its memo file
// (.FRT), split at the first "\n--FRT--\n" (no memo file without it). Whatever the bytes, reading
// the layout gives a layout or an error, and drawing it over a small table ends with a PDF or an
// error.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/expr/expr.h"
#include "platform/report/layout.h"
#include "platform/report/render.h"
#include "platform/session/session.h"
#include "platform/tables/data_session.h"
#include "platform/tables/language/language.h"
#include "platform/ui/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace keldora::platform;

const fs::path& folder() {
  static const fs::path f = [] {
    fs::path p = fs::temp_directory_path() / ("keldora_fuzz_report_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return f;
}

void write(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find("\n--FRT--\n");
  const fs::path frx = folder() / "rel.frx", frt = folder() / "rel.frt";
  std::error_code ec;
  fs::remove(frt, ec);
  write(frx, input.substr(0, split));
  if (split != std::string_view::npos) write(frt, input.substr(split + 9));

  auto layout = report::read_layout(frx);
  if (!layout) return 0;
  Session session(std::make_unique<ui::ScriptedUi>());
  tables::install_table_language(session);
  expr::set_text_limit(session, 4096);
  auto& data_session = tables::data_session(session);
  auto rows = data_session.create_cursor("itens", {{"NOME", 'C', 10}, {"VALOR", 'N', 8, 2}});
  if (rows) {
    for (int i = 0; i < 3; ++i) (void)(*rows)->append({Value("item"), Value(i * 10.0)});
  }
  (void)report::render_pdf(session, *layout, folder() / "saida.pdf");
  return 0;
}
