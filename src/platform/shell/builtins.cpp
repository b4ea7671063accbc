// The commands of the Windows command shell that the system issues, done by this program.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "platform/components/components.h"
#include "platform/files/file_ops.h"
#include "platform/shell/internal.h"
#include "platform/shell/taskkill.h"
#include "platform/text/text.h"

namespace keldora::platform::shell::detail {

namespace {

namespace attr = files::attribute;

// Carries out the shell commands by this program's own code. run_builtin matches the upper-cased
// name in argv[0] against the commands known here; when none fits it returns nullopt, and run_step
// goes on to look for a program. Most handlers sort their arguments with parse_words, reach files
// through the session's path view and current folder, and give back an exit code after writing
// messages through Output. CMD and START instead rebuild a command line and pass it to run, where
// it is parsed again, so its quoting has to survive a second reading.
struct Parsed {
  std::vector<std::string> words;     // not switches
  std::vector<std::string> switches;  // upper case, without the slash
  bool has(std::string_view s) const {
    for (const auto& w : switches) if (w == s) return true;
    return false;
  }
};

// Starts at 1 because argv[0] is the command name. What is_switch rejects, such as a word with a
// second slash or more than six characters, counts as a word, which is how "/data/in.txt" stays a
// path.
Parsed parse_words(const std::vector<std::string>& argv) {
  Parsed p;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (is_switch(argv[i])) p.switches.push_back(text::upper(argv[i].substr(1)));
    else p.words.push_back(argv[i]);
  }
  return p;
}

// Keeps the trailing separator, and for a drive-relative path the drive: "C:\a\b.txt" gives
// "C:\a\", "C:b.txt" gives "C:" and "b.txt" gives an empty string.
std::string folder_of(std::string_view path) {
  auto cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) return path.size() >= 2 && path[1] == ':' ? std::string(path.substr(0, 2)) : std::string();
  return std::string(path.substr(0, cut + 1));
}

// Whatever folder_of leaves over, so the two parts put together are the whole path again.
std::string name_of(std::string_view path) {
  auto folder = folder_of(path);
  return std::string(path.substr(folder.size()));
}

// Adds no backslash after an empty folder, which would turn a relative name into one from the
// root, nor after a colon, since "C:" and "C:\" name different folders.
std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/' && out.back() != ':') out += '\\';
  return out + std::string(name);
}

// Letters without a bit here add nothing, so a stray ":" or "-" is harmless to the mask.
std::uint32_t attribute_bits(std::string_view letters) {
  std::uint32_t bits = 0;
  for (char c : letters) {
    switch (text::to_upper(c)) {
      case 'R': bits |= attr::read_only; break;
      case 'H': bits |= attr::hidden; break;
      case 'S': bits |= attr::system; break;
      case 'A': bits |= attr::archive; break;
      default: break;
    }
  }
  return bits;
}

// DEL names [/P] [/F] [/S] [/Q] [/A[[:]attributes]]. Without /A hidden and system files are left
// alone; /A alone takes every file; /A with letters takes the files that have any of the letters
// named (several /A switches add up: "/AH /AS" aims at hidden and at system files), and
// letters after "-" exclude. Read-only files only with /F. Nothing is ever asked (/Q or not).
int builtin_del(Session& session, const std::vector<std::string>& argv, const Output& output) {
  auto p = parse_words(argv);
  if (p.words.empty()) {
    output.print_error(text::lit("A sintaxe do comando está incorreta."));
    return 1;
  }
  bool filtered = false, any = false;
  std::uint32_t wanted = 0, refused = 0;
  // The masks gather over the /A switches: for "/AH /AS" wanted ends up as hidden plus system. A
  // bare /A sets any, which outweighs letters given in another /A.
  for (const auto& s : p.switches) {
    if (s.empty() || s[0] != 'A') continue;
    filtered = true;
    auto letters = std::string_view(s).substr(1);
    if (!letters.empty() && letters[0] == ':') letters.remove_prefix(1);
    if (letters.empty()) any = true;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      // A minus covers just the one letter after it, which ++i consumes. "/A:H-S" reads H into
      // wanted, then skips the minus and puts S into refused. A minus at the very end has no
      // letter and adds no bits.
      if (letters[i] == '-' && i + 1 < letters.size()) refused |= attribute_bits(letters.substr(++i, 1));
      else wanted |= attribute_bits(letters.substr(i, 1));
    }
  }
  // With exclusions alone, as in "/A:-R", wanted stays 0 and no file could match it; any lets the
  // files through, and refused then holds back the read-only ones.
  if (filtered && wanted == 0) any = true;
  bool force = p.has("F"), recurse = p.has("S");
  auto& view = session.paths();
  int rc = 0;

  // Erases the matches in one folder first, then goes down into its subfolders with the same mask.
  // It is a std::function because the lambda calls itself. A file that cannot be erased sets rc to
  // 1 and the loop goes on with the next one.
  std::function<void(const std::string&, const std::string&, bool)> erase_in =
      [&](const std::string& folder, const std::string& mask, bool report_missing) {
        bool found = false;
        for (const auto& e : files::list(view, join(folder, mask), {true, true, false})) {
          bool take = filtered ? (any || (e.attributes & wanted)) : !(e.hidden() || e.system());
          if (!take || (e.attributes & refused)) continue;
          // Set before the erase, so a match that fails to go is reported once, with its own
          // error, and not a second time as missing.
          found = true;
          auto r = files::erase(view, join(folder, e.name), {force, true, true});
          if (!r) {
            output.print_error(r.error().message);
            rc = 1;
          }
        }
        if (recurse) {
          for (const auto& sub : files::list(view, join(folder, "*"), {true, true, true})) {
            if (sub.directory()) erase_in(join(folder, sub.name), mask, false);
          }
        }
        // With /S a folder without matches is normal, so a missing name is reported only for a
        // plain DEL and leaves the exit code alone otherwise.
        if (!found && report_missing && !recurse) {
          output.print_error(text::lit("Não foi possível encontrar ") + join(folder, mask));
          rc = 1;
        }
      };

  // A folder name means its files: "C:\tmp" becomes the mask "*.*" in C:\tmp. Otherwise
  // "C:\tmp\*.log" is cut into "C:\tmp\" and "*.log".
  for (const auto& word : p.words) {
    if (files::folder_exists(view, word)) erase_in(word, "*.*", true);
    else erase_in(folder_of(word), name_of(word), true);
  }
  return rc;
}

// COPY [/Y] [/B] source [destination]: a file or a pattern into a file or a folder; replaces.
int builtin_copy(Session& session, const std::vector<std::string>& argv, const Output& output) {
  auto p = parse_words(argv);
  // A plus sign in the source is how COPY joins several files into one; that form is refused as a
  // syntax error before anything is copied.
  if (p.words.empty() || p.words.size() > 2 || p.words[0].find('+') != std::string::npos) {
    output.print_error(text::lit("A sintaxe do comando está incorreta."));
    return 1;
  }
  std::string destination = p.words.size() > 1 ? p.words[1] : session.paths().current();
  auto r = files::copy_file(session.paths(), p.words[0], destination);
  if (!r) {
    output.print_error(r.error().message);
    return 1;
  }
  return 0;
}

// XCOPY source [destination] [/Y] [/-Y] [/I] [/S] [/E] [/H] [/R] [/C] [/Q] [/F] [/K]: files of
// a pattern or a folder into a destination folder (created when missing) or, for one file whose
// destination names no folder, into that file. Hidden and system files only with /H; a
// read-only destination only with /R. Nothing is asked: existing files are replaced.
int builtin_xcopy(Session& session, const std::vector<std::string>& argv, const Output& output) {
  auto p = parse_words(argv);
  auto& view = session.paths();
  if (p.words.empty() || p.words.size() > 2) {
    output.print_error(text::lit("Número de parâmetros inválido"));
    return exit_code::bad_arguments;
  }
  std::string source = p.words[0];
  std::string destination = p.words.size() > 1 ? p.words[1] : view.current();
  bool hidden = p.has("H"), overwrite_read_only = p.has("R"), keep_going = p.has("C");
  bool recurse = p.has("S") || p.has("E"), empty_folders = p.has("E");

  std::string source_folder, mask;
  // An existing folder as source stands for its contents. The check must come before the path is
  // cut, or "C:\data" would be read as a file "data" in C:\.
  if (files::folder_exists(view, source)) source_folder = source, mask = "*.*";
  else source_folder = folder_of(source), mask = name_of(source);
  bool many = text::has_wildcards(mask) || mask == "*.*";
  // Several files cannot share one target name, so a pattern makes the destination a folder even
  // if it does not exist yet. For "xcopy a.txt b.txt" with no folder b.txt and no /I this is
  // false, and b.txt is the file written.
  bool to_folder = destination.ends_with('\\') || destination.ends_with('/') ||
                   files::folder_exists(view, destination) || many || p.has("I");
  int copied = 0, rc = 0;

  // Copies one folder's matches, then its subfolders under the same names. False means stop
  // altogether and travels up through the recursion; the reason is already printed and kept in rc,
  // which is why the outer call ignores the result.
  std::function<bool(const std::string&, const std::string&)> copy_tree =
      [&](const std::string& from, const std::string& to) {
        auto entries = files::list(view, join(from, mask), {hidden, hidden, false});
        // Without /E a folder with no matching file is not created for its own sake. The folder
        // must be there before the first copy into it.
        if ((!entries.empty() || empty_folders) && to_folder) {
          if (auto r = files::make_folder(view, to); !r) {
            output.print_error(r.error().message);
            rc = exit_code::bad_arguments;
            return false;
          }
        }
        for (const auto& e : entries) {
          std::string target = to_folder ? join(to, e.name) : to;
          // Clearing the flag may fail without notice here, because the copy that follows reports
          // its own failure.
          if (overwrite_read_only && files::exists(view, target)) {
            [[maybe_unused]] auto cleared = files::set_read_only(view, target, false);
          }
          auto r = files::copy_file(view, join(from, e.name), target);
          if (!r) {
            output.print_error(r.error().message);
            rc = 5;
            // With /C the remaining files are still tried, but rc stays 5, so the command ends as
            // failed even if the others were copied.
            if (!keep_going) return false;
          } else {
            ++copied;
          }
        }
        if (recurse) {
          for (const auto& sub : files::list(view, join(from, "*"), {hidden, hidden, true})) {
            if (sub.directory() && !copy_tree(join(from, sub.name), join(to, sub.name))) return false;
          }
        }
        return true;
      };
  copy_tree(source_folder, destination);
  // Tests rc as well, so that a failed copy is not also reported as a file not found.
  if (rc == 0 && copied == 0) {
    output.print_error(text::lit("Arquivo não encontrado - ") + source);
    return exit_code::no_files;
  }
  output.print(std::to_string(copied) + text::lit(" arquivo(s) copiado(s)"));
  return rc;
}

// REGSVR32 [/S] [/U] file: records (or removes) the classes of a component file.
int builtin_regsvr32(Session& session, const std::vector<std::string>& argv, const Output&) {
  auto p = parse_words(argv);
  bool silent = p.has("S"), unregister = p.has("U");
  // Message boxes are left out under /S and inside an in-process component; the caller then learns
  // the outcome from the exit code alone.
  auto tell = [&](std::string text, ui::Icon icon) {
    if (!silent && !session.in_process_component()) session.message({std::move(text), "RegSvr32", icon});
  };
  if (p.words.size() != 1) {
    tell(text::lit("Uso: regsvr32 [/u] [/s] nome_da_dll"), ui::Icon::Stop);
    return 1;
  }
  const auto& name = p.words[0];
  auto file = session.paths().resolve(name);
  std::error_code ec;
  // The error_code overload answers false for an unreadable path instead of throwing, so that case
  // ends in the same load failure as a missing file.
  if (!file || !fs::is_regular_file(*file, ec)) {
    tell(text::lit("Falha ao carregar o módulo \"") + name + "\".", ui::Icon::Stop);
    return exit_code::load_failed;
  }
  auto registry = components::Registry::for_session(session);
  if (unregister) {
    if (auto r = registry.unregister_file(*file); !r) {
      tell(r.error().message, ui::Icon::Stop);
      return 5;
    }
    tell(text::lit("DllUnregisterServer em ") + name + text::lit(" teve êxito."), ui::Icon::Information);
    return 0;
  }
  auto r = registry.register_file(*file);
  if (!r) {
    tell(text::lit("O módulo \"") + name +
             text::lit("\" foi carregado, mas o ponto de entrada DllRegisterServer não foi encontrado."),
         ui::Icon::Stop);
    return exit_code::no_entry_point;
  }
  tell(text::lit("DllRegisterServer em ") + name + text::lit(" teve êxito."), ui::Icon::Information);
  return 0;
}

// Needs argv[0] to be present, because the arguments are copied from argv.begin() + 1.
int builtin_taskkill(Session&, const std::vector<std::string>& argv, const Output& output) {
  auto request = parse_taskkill(std::vector<std::string>(argv.begin() + 1, argv.end()));
  if (!request) {
    output.print_error(text::lit("ERRO: ") + request.error().message);
    return 1;
  }
  auto ended = taskkill(*request);
  // One ended process is enough for success. When there is none, the message names what was asked
  // for, joined by commas: images, then process ids, then filters.
  if (ended.empty()) {
    std::string names;
    for (const auto& n : request->images) names += (names.empty() ? "" : ", ") + n;
    for (pid_t pid : request->pids) names += (names.empty() ? "" : ", ") + std::to_string(pid);
    for (const auto& f : request->filters) names += (names.empty() ? "" : ", ") + f;
    output.print_error(text::lit("ERRO: o processo \"") + names + text::lit("\" não foi encontrado."));
    return exit_code::not_found;
  }
  for (pid_t pid : ended) {
    output.print(text::lit("ÊXITO: o processo com PID ") + std::to_string(pid) + text::lit(" foi finalizado."));
  }
  return 0;
}

// Switches are dropped. The new folder lasts until the guard taken in run or run_batch_text gives
// the old one back, so later steps of the same line still see it.
int builtin_cd(Session& session, const std::vector<std::string>& argv, const Output& output) {
  auto p = parse_words(argv);
  if (p.words.empty()) {
    output.print(session.paths().current());
    return 0;
  }
  std::string target;
  for (const auto& w : p.words) target += (target.empty() ? "" : " ") + w;  // "cd Program Files"
  if (auto r = session.paths().change_folder(target); !r) {
    output.print_error(text::lit("O sistema não pode encontrar o caminho especificado."));
    return 1;
  }
  return 0;
}

// Tries each folder even after one has failed; a single failure makes the exit code 1, and so does
// a call without names.
int builtin_md(Session& session, const std::vector<std::string>& argv, const Output& output) {
  auto p = parse_words(argv);
  int rc = p.words.empty() ? 1 : 0;
  for (const auto& w : p.words) {
    if (auto r = files::make_folder(session.paths(), w); !r) {
      output.print_error(r.error().message);
      rc = 1;
    }
  }
  return rc;
}

// Quotes each argument again because run splits the text anew: "a&b" without its quotes would
// become two commands. When from is past the end the line is empty, which run treats as nothing to
// do and answers with 0.
std::string rest_as_command(const std::vector<std::string>& argv, std::size_t from) {
  std::string line;
  for (std::size_t i = from; i < argv.size(); ++i) line += (line.empty() ? "" : " ") + quote_argument(argv[i]);
  return line;
}

// START ["title"] [/WAIT] [/B] [/MIN] [/MAX] [/D folder] command [arguments]
Result<int> builtin_start(Session& session, const std::vector<std::string>& argv, Wait) {
  std::size_t i = 1;
  Wait wait = Wait::no;
  // Taken before /D can change the folder, so the change holds for the started command and is
  // undone on each return.
  auto guard = session.paths().guard();
  if (i < argv.size() && argv[i].empty()) ++i;  // start "" program: an empty window title
  for (; i < argv.size(); ++i) {
    auto u = text::upper(argv[i]);
    if (u == "/WAIT") wait = Wait::yes;
    else if (u == "/D" && i + 1 < argv.size()) {
      if (auto r = session.paths().change_folder(argv[++i]); !r) return r.error();
    } else if (is_switch(argv[i])) continue;
    else break;
  }
  // Passes the wait chosen by /WAIT; the caller's own wait has no part in it.
  return run(session, rest_as_command(argv, i), wait);
}

}  // namespace

// Line and newline go out in one write straight to the descriptor, with no stdio buffer to flush
// before a process is copied. The result is dropped, so output trouble does not alter a command's
// exit code.
void Output::print(std::string_view line) const {
  auto utf8 = text::to_utf8(line) + "\n";
  [[maybe_unused]] auto n = ::write(out, utf8.data(), utf8.size());
}

void Output::print_error(std::string_view line) const {
  auto utf8 = text::to_utf8(line) + "\n";
  [[maybe_unused]] auto n = ::write(err, utf8.data(), utf8.size());
}

std::optional<Result<int>> run_builtin(Session& session, const std::vector<std::string>& argv,
                                       const Output& output, Wait wait) {
  // Needs a non-empty argv; run_step returns before this call when the line holds no words.
  const std::string& word = argv[0];
  bool bare = word.find_first_of("\\/:") == std::string::npos;
  auto name = text::upper(name_of(word));
  // "C:\WINDOWS\system32\xcopy.exe" has become "XCOPY.EXE" by now and loses its last four
  // characters to match the names below.
  if (name.ends_with(".EXE")) name.resize(name.size() - 4);
  // Programs of Windows are recognised by their file name wherever they are named from; the
  // shell's own commands only by their bare names.
  if (name == "XCOPY") return builtin_xcopy(session, argv, output);
  if (name == "TASKKILL") return builtin_taskkill(session, argv, output);
  if (name == "REGSVR32") return builtin_regsvr32(session, argv, output);
  if (name == "CMD") {
    std::size_t i = 1;
    while (i < argv.size() && is_switch(argv[i]) && text::upper(argv[i]) != "/C" && text::upper(argv[i]) != "/K") ++i;
    // The loop above stops at a switch only for /C or /K, so this steps over exactly that one:
    // "cmd /q /c del x" leaves i at "del".
    if (i < argv.size() && is_switch(argv[i])) ++i;
    // cmd /c "program arguments": the outer quotes go, as cmd.exe takes them off.
    if (i + 1 == argv.size() && argv[i].find(' ') != std::string::npos) return run(session, argv[i], wait);
    // Several words, as in "cmd /c copy a.txt b.txt", are quoted again one by one, so an argument
    // that held blanks or operators stays whole.
    return run(session, rest_as_command(argv, i), wait);
  }
  if (!bare) return std::nullopt;
  if (name == "DEL" || name == "ERASE") return builtin_del(session, argv, output);
  if (name == "COPY") return builtin_copy(session, argv, output);
  if (name == "CD" || name == "CHDIR") return builtin_cd(session, argv, output);
  if (name == "MD" || name == "MKDIR") return builtin_md(session, argv, output);
  if (name == "START") return builtin_start(session, argv, wait);
  if (name == "REM") return 0;
  if (name == "ECHO" || name == "ECHO.") {
    std::string line;
    for (std::size_t i = 1; i < argv.size(); ++i) line += (i > 1 ? " " : "") + argv[i];
    // "echo off" and "echo on" succeed without printing, since lines are not echoed here anyway;
    // ECHO without text prints an empty line.
    auto u = text::upper(line);
    if (u != "OFF" && u != "ON") output.print(line);
    return 0;
  }
  return std::nullopt;
}

}  // namespace keldora::platform::shell::detail
