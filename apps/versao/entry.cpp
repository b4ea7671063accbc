/*
 * Prepares a session for the updater and shows its window until it is closed. The full entry and
 * the reduced one both fill a `StartValues` from positional parameters and finish in
 * `open_window`, which initialises the form and hands it to the event loop. The full entry first
 * stops the calling program, registers and loads libraries and creates two public objects, while
 * the reduced one goes almost straight to the window. The routine that ends the event loop is
 * registered separately, and the program does that before calling either entry.
 */
#include "entry.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "framework/criptografia/f_criptografia.h"
#include "framework/registry/register.h"
#include "library/format/text.h"
#include "library/launch/register.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "updater/entry_helpers/register.h"

namespace keldora::updater {

using platform::Value;
using platform::text::lit;

namespace {

// The libraries the full entry loads, in this order.
constexpr std::string_view kLibraries[] = {"f_pravix", "f_criptografia", "funcoesprincipal", "f_trataXML"};

// Lets callers ask for a position without checking the count. The false for a missing parameter is
// not text, so the `is_text` tests in `versao` fail for it.
Value parameter(const std::vector<Value>& parameters, std::size_t i) {
  return i < parameters.size() ? parameters[i] : Value(false);
}

// Runs the window modally and then the event loop until the window is destroyed.
void open_window(platform::Session& session, const StartValues& start, EntryServices services) {
  // Set to false before `Init`, so that code run during `Init` can set it to true and keep the
  // loop from starting. A variable without a logical value counts as false.
  session.variables().declare_public("perro");
  session.variables().assign("perro", false);
  FORMVERSAO form(session, services.installer, services.archive);
  form.Init(start);
  if (!session.variables().logical("perro").value_or(false)) services.loop.run(form);
}

}  // namespace

// Starts at 1 to skip the program name, so `parameters[0]` is the first real argument.
std::vector<Value> start_parameters(int argc, char** argv) {
  std::vector<Value> parameters;
  for (int i = 1; i < argc; ++i) parameters.emplace_back(platform::text::from_utf8(argv[i]).text);
  return parameters;
}

namespace {

// Both separators are accepted, so "/opt/VersaoTmp.exe" is cut to its last part, lowered to
// "versaotmp.exe" and matches "versaotmp". `expected` must be given in lower case.
bool program_named(std::string_view program_name, std::string_view expected) {
  auto slash = program_name.find_last_of("/\\");
  if (slash != std::string_view::npos) program_name.remove_prefix(slash + 1);
  auto name = platform::text::lower(program_name);
  return name == expected || name == std::string(expected) + ".exe";
}

}  // namespace

bool is_reduced_entry(std::string_view program_name) { return program_named(program_name, "versaotmp"); }
bool is_settings_window(std::string_view program_name) { return program_named(program_name, "formconfigurar"); }

void versao(platform::Session& session, const std::vector<Value>& parameters, EntryServices services) {
  session.routines().set_main_module("versao");
  // Dates day first with four-digit years, silent overwrites, deleted records hidden and shared
  // opens are how this platform always runs; the developers' search path has no meaning outside
  // their environment.
  const Value tsVeioInstalacao = parameter(parameters, 3);
  const Value tsPrograma = parameter(parameters, 4);

  // A missing, non-text or blank program name skips both kills. Their results are discarded, so a
  // failed kill does not stop the entry.
  if (tsPrograma.is_text() && !platform::text::trim(tsPrograma.text()).empty()) {
    // The image name goes as one argument: a name can never add a command.
    (void)platform::shell::run(session, "TASKKILL /F /IM " + platform::shell::quote_argument(tsPrograma.text()),
                               platform::shell::Wait::hidden);
    (void)platform::shell::run(session, "TASKKILL /F /IM geraarqdl.exe ", platform::shell::Wait::hidden);
  }

  // The registrations come before the loads and the `create` calls, which refer to libraries and
  // classes by name alone.
  register_entry_helpers(session, false);
  framework::register_framework(session);
  framework::register_criptografia(session);
  library::register_launch(session);
  library::register_text(session);
  for (auto library : kLibraries) session.routines().load_library(library);
  for (std::string_view name : {"popravix", "pocriptografia"}) session.variables().declare_public(name);
  session.variables().assign("popravix", Value(session.classes().create(session, "f_pravix")));
  session.variables().assign("pocriptografia", Value(session.classes().create(session, "f_criptografia")));

  if (tsVeioInstalacao.is_text() && tsVeioInstalacao.text() == "S")
    session.ui().notice(lit("Iniciando Atualização"), std::chrono::seconds(5));

  StartValues start;
  start.mopcao = parameter(parameters, 0);
  start.mcaminho = parameter(parameters, 1);
  // Fixed here, so this entry ignores its third parameter; `versaotmp` takes the value from that
  // position instead.
  start.minstalacao = Value("I");
  // Compared with `equal_as_far`, not with `==` as for the notice above, so the two tests are not
  // interchangeable.
  start.tbVeioInstalacao = tsVeioInstalacao.is_text() && platform::text::equal_as_far(tsVeioInstalacao.text(), "S");
  start.tsPrograma = tsPrograma;
  open_window(session, start, services);
}

// The last two start values keep their defaults here, since this entry takes three parameters.
void versaotmp(platform::Session& session, const std::vector<Value>& parameters, EntryServices services) {
  session.routines().set_main_module("versaotmp");
  register_entry_helpers(session, true);
  StartValues start;
  start.mopcao = parameter(parameters, 0);
  start.mcaminho = parameter(parameters, 1);
  start.minstalacao = parameter(parameters, 2);
  open_window(session, start, services);
}

// The routine keeps a reference to `loop`, so the loop must outlive every call made through the
// session. The program creates its front ends before the session for that order.
void register_entry_modules(platform::Session& session, EventLoop& loop) {
  session.routines().define("sairdosistema", "sairdosistema", [&loop](platform::Session&, platform::Arguments&) {
    auto title = loop.topmost_title();
    // While another window is on top, such as the update window, the call leaves the loop running.
    // It returns true in both cases.
    if (title.empty() || title == "PROJECT MANAGER") loop.end();
    return Value(true);
  });
  // Each of these does nothing and returns true, so calls to them succeed.
  for (std::string_view name : {"VTIPO", "VSING", "MDESTINO", "MORIGEM", "TACABECALHO", "TACAMPO", "TATITULO",
                                "TAINDICE", "TATIPO"})
    session.routines().define("erro", name, [](platform::Session&, platform::Arguments&) { return Value(true); });
}

}  // namespace keldora::updater
