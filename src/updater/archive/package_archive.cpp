/*
 * Packs and unpacks archives by filling in a fresh ZipControl and running its Add or Extract. Both
 * directions start in make_control, which ties the control's events to the progress window, and go
 * through run, which shows that window before the operation and closes it afterwards. Newdisk
 * serves both: compacta asks for the first disk itself, while descompacta also hands it to the
 * control as a callback. The last answer, result and skipped names stay in the object for the
 * caller.
 */
#include "updater/archive/package_archive.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/text/text.h"
#include "updater/progress/termometro.h"

namespace keldora::updater {

namespace text = platform::text;
using platform::ui::Answer;

namespace {

// The whole trimmed text must be a number within low..high. Anything else gives the fallback
// rather than the nearest limit: with 0..9 and fallback 6, both "12" and "9x" answer 6.
int setting_number(const platform::Settings& settings, std::string_view key, int fallback, int low, int high) {
  auto v = settings.get("versao", key);
  if (!v) return fallback;
  auto s = text::trim(*v);
  int n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || n < low || n > high) return fallback;
  return n;
}

// An entry name as a message shows it: a control character (a line feed that would start a line
// of its own, an escape that would drive the terminal) is written as \xHH.
std::string shown_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    // Without the unsigned cast, accented Windows-1252 letters would be negative where char is
    // signed, pass the test below 0x20 and be escaped too.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) out += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
    else out += c;
  }
  return out;
}

}  // namespace

unsigned archive_threads(const platform::Settings& settings) {
  return static_cast<unsigned>(setting_number(settings, "nucleosZip", 0, 0, 1024));
}

PackageArchive::PackageArchive(platform::Session& session, StatusLine status, std::string senha_pacote)
    : session_(session), status_(std::move(status)), senha_pacote_(std::move(senha_pacote)) {}

ZipControl PackageArchive::make_control(bool multidisk, std::string_view archive, std::string_view selection) {
  ZipControl control(session_);
  control.ZipFilename = std::string(archive);
  control.FilesToProcess = std::string(selection);
  control.MultidiskMode = multidisk;
  control.ClearDisks = multidisk;
  control.CompressionLevel = setting_number(session_.settings(), "nivelCompactacao", 6, 0, 9);
  control.Threads = archive_threads(session_.settings());
  // The handlers capture this object, not the local control, so they stay valid when the control
  // is returned; the PackageArchive must outlive it.
  control.Adding = [this](std::string_view file) {
    auto& vars = session_.variables();
    // The variable is declared only when missing, so an existing gcFileName is simply assigned the
    // new text.
    if (!vars.exists("gcFileName")) vars.declare_public("gcFileName");
    vars.assign("gcFileName", text::lit("Arquivo: ") + std::string(file));
    termometro(session_, true, 0, "Aguarde", 1);
  };
  control.GlobalStatus = [this](const ZipGlobalStatus& s) {
    termometro(session_, true, s.byte_completion, "Aguarde", 1);
  };
  return control;
}

int PackageArchive::run(ZipControl& control, int (ZipControl::*operation)(int)) {
  termometro(session_, true, 0, "Aguarde", 1);
  // The result is kept before the progress window closes, so last_result() reports this operation
  // whichever method ran it.
  last_result_ = (control.*operation)(0);
  termometro(session_);
  return last_result_;
}

int PackageArchive::Newdisk(ZipControl& control, int disk) {
  Answer answer = Answer::Ok;
  std::error_code ec;
  auto versao = session_.paths().resolve("a:\\versao.exe");
  // A versao.exe on the floppy shows that the last disk is already in, and the prompt is skipped
  // with the answer left at OK. The error_code form makes an unreadable drive count as "not there"
  // instead of throwing.
  bool last_disk_in = disk == 0 && versao && std::filesystem::exists(*versao, ec);
  if (!last_disk_in) {
    platform::ui::MessageBox box;
    box.text = disk == 0 ? text::lit("Insira o último disco.") : "Insira disco #" + std::to_string(disk);
    box.icon = platform::ui::Icon::Exclamation;
    box.buttons = platform::ui::Buttons::OkCancel;
    answer = session_.message(box);
  }
  nAnswer = answer == Answer::Cancel ? 2 : 1;
  if (nAnswer == 2) {
    // Abort is how a cancel reaches the control, since the code that called Newdisk may ignore the
    // returned answer.
    control.Abort = true;
    termometro(session_);
  }
  return nAnswer;
}

bool PackageArchive::compacta(bool multidisk, std::string_view archive, std::string_view selection) {
  ZipControl control = make_control(multidisk, archive, selection);
  // Clears the answer of an earlier run, because without multi-disk mode compacta does not call
  // Newdisk itself.
  nAnswer = 0;
  if (multidisk && Newdisk(control, 1) == 2) return false;
  if (run(control, &ZipControl::Add) != 0) {
    status_(text::lit("Ocorreu um erro na compactação dos dados. Entre em contato com seu revendedor."));
    return false;
  }
  return true;
}

bool PackageArchive::descompacta(bool multidisk, std::string_view archive, std::string_view selection) {
  ZipControl control = make_control(multidisk, archive, selection);
  control.Overwrite = 2;
  control.Password = senha_pacote_;
  // Capturing the local control by reference works because the callback is used while run below is
  // still in progress.
  control.NewDisk = [this, &control](int disk) { return Newdisk(control, disk); };
  if (multidisk) Newdisk(control, 0);  // a cancel has set Abort; the extraction result tells
  int result = run(control, &ZipControl::Extract);
  // Read whatever the result was: skipped entries are only announced, and do not by themselves
  // make the method return false.
  skipped_ = control.Skipped();
  if (!skipped_.empty()) {
    std::string list;
    for (const auto& name : skipped_) list += (list.empty() ? "" : ", ") + shown_name(name);
    session_.ui().notice(text::lit("Arquivos do pacote ignorados (fora da pasta de extração ou vínculos): ") + list,
                         platform::ui::Milliseconds(0));
  }
  if (result != 0) {
    status_(text::lit("Ocorreu um erro na descompactação dos dados. Entre em contato com seu revendedor."));
    return false;
  }
  return true;
}

}  // namespace keldora::updater
