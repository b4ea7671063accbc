/*
 * Creates objects by class name, either from the classes registered in the session or from a
 * library file on disk. In the development environment novaInstancia asks localizaPasta for the
 * library's folder; that function looks in the cache table first, walks the tree only on a miss
 * and stores what it finds. Otherwise the folder is fixed. On both ways the resolved file must lie
 * inside the allowed tree before create_from_app receives it. The environment flag, the search
 * path and the listing counter sit in one InstancingState held by the session.
 */
#include "framework/instancing/novaInstancia.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "framework/instancing/app_loader.h"
#include "platform/files/file_ops.h"
#include "platform/files/path_view.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::framework {

namespace fs = std::filesystem;
namespace tables = platform::tables;
namespace text = platform::text;
using platform::ObjectRef;
using platform::Session;
using platform::Value;

namespace {

struct InstancingState {
  // Empty until the setting is first read or set_development_environment stores a choice; from
  // then on the stored value answers and the setting is not read again.
  std::optional<bool> development;
  std::string search_path;
  // Goes up once for each call of search, even when the folder cannot be read; a cache hit leaves
  // it unchanged.
  std::uint64_t folders_listed = 0;
};

InstancingState& state(Session& session) { return session.extension<InstancingState>(); }

constexpr const char* kCacheFile = "localizaPasta.dbf";
constexpr const char* kCacheAlias = "LOCALIZAPASTA";
constexpr const char* kCacheTag = "idxbibli";
constexpr std::size_t kLibraryWidth = 100;

// Either kind of slash at the end is accepted as it stands, so the result can be joined to a name
// directly. An empty folder becomes a single backslash.
std::string with_backslash(std::string_view folder) {
  std::string out(folder);
  if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += '\\';
  return out;
}

bool ends_with_kmd(std::string_view library) {
  // The length test must come first: for a shorter name size() - 4 would wrap around and substr
  // would throw.
  return library.size() >= 4 && text::iequals(library.substr(library.size() - 4), ".kmd");
}

// A library is named by its file name alone: nothing that could lead out of its folder.
bool plain_file_name(std::string_view name) {
  // These names stand for a folder, not a file. Below, the colon is refused along with the slashes
  // because it can introduce a drive, and the zero character because C file calls would end the
  // name there.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Whether `file` (after links) lies inside `folder` (after links).
bool inside(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist, so a missing file is not
  // refused here for being missing.
  auto f = fs::weakly_canonical(file, ec);
  if (ec) return false;
  auto root = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  // Compared by path elements, not characters: against /a/bib, the file /a/bib/x.app gives x.app
  // and is inside, while /a/bib2/x.app gives ../bib2/x.app and is not.
  auto rel = f.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// The cache table, opened (and made on first use) in a free work area; the caller's area stays
// selected. nullptr when it cannot be had: the search then simply is not remembered.
tables::Table* cache_table(Session& session) {
  auto& data = tables::data_session(session);
  if (auto* open = data.find(kCacheAlias)) return open;
  // Must be taken before select(0) below changes the work area, so that each later return restores
  // the caller's.
  auto keep_area = data.guard();
  auto file = session.paths().resolve(kCacheFile);
  if (!file) return nullptr;
  std::error_code ec;
  if (!fs::exists(*file, ec)) {
    // The width of bibli has to equal kLibraryWidth, since cache_key pads its keys to that length.
    auto fields = tables::parse_field_list("bibli C(100), camin C(250)");
    if (!fields) return nullptr;
    tables::OpenOptions exclusive;
    exclusive.mode = tables::OpenMode::Exclusive;
    // The result leaves scope with this block, before the same file is opened shared. A failed
    // create does not return here; the open below decides whether there is a cache.
    auto made = tables::Table::create(*file, *fields, exclusive, data.compiler());
    if (made) (void)(*made)->index_on("bibli", kCacheTag);
  }
  if (!data.select(0)) return nullptr;
  tables::OpenOptions shared;
  shared.alias = kCacheAlias;
  auto opened = data.use(*file, shared);
  if (!opened) return nullptr;
  // Lookups seek through this tag, so a table without it is closed again and counts as no cache.
  if (!(*opened)->set_order(kCacheTag)) {
    data.close(kCacheAlias);
    return nullptr;
  }
  return *opened;
}

std::string cache_key(std::string_view library) {
  // Upper case matches the form in which remember stores the name. "fci.app" becomes FCI.APP
  // followed by 93 blanks.
  std::string key = text::upper(library).substr(0, kLibraryWidth);
  key.resize(kLibraryWidth, ' ');  // the whole field, so that "FCI.APP" does not find "FCI.APPX"
  return key;
}

// The seek positions the table on the matching row, from which camin is then read; the blanks that
// fill the field are trimmed off. A failed seek counts as a miss, so the caller goes on to search.
std::optional<std::string> cached_folder(tables::Table& cache, std::string_view library) {
  auto found = cache.seek(Value(cache_key(library)));
  if (!found || !*found) return std::nullopt;
  auto folder = cache.get("camin");
  if (!folder || !folder->is_text()) return std::nullopt;
  return std::string(text::rtrim(folder->text()));
}

void remember(tables::Table& cache, std::string_view library, const std::string& folder) {
  // Under the header lock, so that two programs finding the same library add one row.
  if (!cache.lock_header()) return;
  // Sought again now that the lock is held, because another program may have added the row since
  // cached_folder missed it.
  if (auto again = cache.seek(Value(cache_key(library))); again && !*again) {
    // The results are dropped on purpose: the folder is already known, and a row that was not
    // stored only costs another search later.
    [[maybe_unused]] auto added = cache.append({Value(text::upper(library)), Value(folder)});
    // Written out before the lock is released, so that the next program to take the lock can see
    // the row.
    [[maybe_unused]] auto flushed = cache.flush();
  }
  cache.unlock_all();
}

// Compares names without regard to case, as Windows does, and then tests the entry under its real
// spelling. A folder bearing the library's name does not count.
bool holds_file(const fs::path& folder, std::string_view name) {
  auto entry = platform::files::find_ignoring_case(folder, name);
  std::error_code ec;
  return entry && fs::is_regular_file(folder / *entry, ec);
}

// Depth first below `folder` (Windows form, with its backslash; `host` its host path).
std::optional<std::string> search(Session& session, const std::string& folder, const fs::path& host,
                                  std::string_view library) {
  // Names are collected first and visited after the loop: directory order is unspecified, so
  // sorting makes the result repeatable, and the listing is closed before the recursion opens
  // others.
  std::vector<std::string> subfolders;
  std::error_code ec;
  ++state(session).folders_listed;
  // An error ends the listing but not the search: an unreadable folder just contributes no
  // subfolders.
  for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Links are not followed: a link back up the tree would make the search endless.
    if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
    subfolders.push_back(name);
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const auto& name : subfolders) {
    std::string windows = folder + name + "\\";
    // A folder is tested before its own subfolders: with A, A\Z and B below the start, the order
    // is A, A\Z, B. The starting folder itself is not tested.
    if (holds_file(host / name, library)) return windows;
    if (auto deeper = search(session, windows, host / name, library)) return deeper;
  }
  return std::nullopt;
}

std::string user_name() {
  const char* name = std::getenv("USERNAME");
  if (!name || !*name) name = std::getenv("USER");  // what a Linux session sets
  std::string user = name ? name : "";
  // Without a full stop find gives npos and the whole name stays; "dev.one" becomes "dev".
  return user.substr(0, user.find('.'));
}

// The module of a library found in `folder` (which ends in a seven-letter folder name and its
// backslash) has its root eight characters before the end; its source folders join the path.
void add_module_sources(Session& session, const std::string& folder) {
  if (folder.size() < 8) return;
  std::string root = folder.substr(0, folder.size() - 8);
  auto& path = state(session).search_path;
  // Keeps a module from being added twice, whatever the case of its letters. A folder of exactly
  // eight characters leaves an empty root, which is found in every path, so nothing is added.
  if (text::upper(path).find(text::upper(root)) != std::string::npos) return;
  std::string added;
  for (const char* sub : {"CLASSE", "PRG", "FACHADA", "MODELO", "REGRASNEGOCIO", "INTERFACEUSUARIO", "BIBVIS"})
    if (platform::files::folder_exists(session.paths(), root + sub)) added += root + sub + ";";
  if (added.empty()) return;
  std::string grown = path;
  if (!grown.empty() && grown.back() != ';' && grown.back() != ',') grown += ';';
  grown += added;
  // Only a warning, from 4094 characters on; the grown path is stored in full all the same.
  if (grown.size() > 4093) session.message(platform::ui::information("Set path estourou."));
  path = std::move(grown);
}

}  // namespace

// Grows only through novaInstancia in the development environment; calling localizaPasta alone
// does not change it.
std::string search_path(Session& session) { return state(session).search_path; }

bool development_environment(Session& session) {
  auto& s = state(session);
  if (!s.development) {
    // Trimmed and upper-cased first, so " sim " counts as SIM. A missing setting or any other word
    // means no.
    auto v = text::upper(text::trim(session.settings().get_or("desenvolvimento", "ativo", "")));
    s.development = v == "1" || v == "SIM" || v == "S" || v == "TRUE" || v == ".T.";
  }
  return *s.development;
}

void set_development_environment(Session& session, bool on) { state(session).development = on; }

// With the default setting and the user dev.one this gives D:\Desenvolvimento\dev\.
std::string development_root(Session& session) {
  auto root = with_backslash(session.settings().get_or("desenvolvimento", "raiz", "D:\\Desenvolvimento\\"));
  return root + text::from_utf8(user_name()).text + "\\";
}

std::uint64_t folders_listed(Session& session) { return state(session).folders_listed; }

std::optional<std::string> localizaPasta(Session& session, std::string_view tsCaminho, std::string_view tsBiblioteca) {
  std::string library(text::trim(tsBiblioteca));
  if (!plain_file_name(library)) return std::nullopt;
  tables::Table* cache = cache_table(session);
  // A hit returns before tsCaminho is resolved, because rows are keyed by the library name alone.
  if (cache)
    if (auto folder = cached_folder(*cache, library)) return folder;
  std::string root = with_backslash(tsCaminho);
  auto host = session.paths().resolve(root);
  std::error_code ec;
  // A starting folder that does not exist is an ordinary miss, which lets novaInstancia go on to
  // its second place.
  if (!host || !fs::is_directory(*host, ec)) return std::nullopt;
  auto found = search(session, root, *host, library);
  // Only finds are stored, so a library that was not found is searched for again on the next call.
  if (found && cache) remember(*cache, library, *found);
  return found;
}

ObjectRef novaInstancia(Session& session, std::string_view tsClasse, std::string_view tsBiblioteca,
                        f_excessao& excessao) {
  std::string class_name(text::trim(tsClasse));
  std::string library(text::trim(tsBiblioteca));
  if (class_name.empty()) {
    excessao.setExcessao(text::lit("Classe não informada."));
    return nullptr;
  }
  // Comes before the file name check because here the name is never used as a path; only its
  // ending matters.
  if (ends_with_kmd(library)) {
    if (auto object = session.classes().create(session, class_name)) return object;
    excessao.setExcessao(text::lit("Classe não encontrada: ") + class_name + ".");
    return nullptr;
  }
  if (!plain_file_name(library)) {
    excessao.setExcessao(text::lit("Nome de biblioteca inválido: \"") + library + "\".");
    return nullptr;
  }

  std::string folder;  // Windows form
  std::string allowed;  // the tree the library must lie in
  if (development_environment(session)) {
    allowed = development_root(session);
    // The user's own Biblioteca folder has precedence; the one under Keldora is tried only when
    // the first call finds nothing.
    auto found = localizaPasta(session, allowed + "Biblioteca\\", library);
    if (!found) found = localizaPasta(session, allowed + "Keldora\\Biblioteca\\", library);
    if (!found) {
      excessao.setExcessao(text::lit("Biblioteca não encontrada no ambiente de desenvolvimento: ") + library + ".");
      return nullptr;
    }
    folder = with_backslash(*found);
    add_module_sources(session, folder);
  } else {
    allowed = "biblioteca\\";
    folder = allowed;
  }
  auto& view = session.paths();
  auto file = view.resolve(folder + library);
  auto tree = view.resolve(allowed);
  std::string shown = folder + library;
  // Needed even after a successful lookup: the folder may be text read from the cache table, and a
  // link may lead out of the tree.
  if (!file || !tree || !inside(*file, *tree)) {
    excessao.setExcessao(text::lit("Biblioteca não encontrada: ") + shown);
    return nullptr;
  }
  auto object = create_from_app(session, *file, shown, class_name);
  if (!object) {
    excessao.setExcessao(object.error().message);
    return nullptr;
  }
  return *object;
}

}  // namespace keldora::framework
