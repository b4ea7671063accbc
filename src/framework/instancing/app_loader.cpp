/*
 * Creates objects of classes that live in shared libraries loaded at run time. A library is
 * checked, opened and asked to register its factories on first use, then kept in a process-wide
 * table under its canonical path, so later requests go straight to the class lookup. One mutex
 * guards that table during loading and lookup, but is released before a factory runs. Failures are
 * returned as errors carrying the runtime's numbers, with a message that names the library as the
 * caller wrote it.
 */
#include "framework/instancing/app_loader.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "framework/instancing/app_interface.h"
#include "platform/text/text.h"

namespace keldora::framework {

namespace fs = std::filesystem;
namespace text = platform::text;
using platform::Error;
using platform::make_error;
using platform::ObjectRef;
using platform::Result;

namespace {

// The runtime's numbers: 1 file does not exist, 1733 class definition not found, 2091 the file
// is not a valid program file.
constexpr int kMissing = 1;
constexpr int kNoClass = 1733;
constexpr int kDamaged = 2091;

class Registrar : public AppClassRegistrar {
 public:
  // Names are stored trimmed and in upper case, the same form create_from_app looks up, so "f_fci"
  // and " F_FCI " are one class. Defining a name twice keeps the later factory.
  void define(std::string_view class_name, platform::Classes::Factory factory) override {
    classes[text::upper(text::trim(class_name))] = std::move(factory);
  }
  std::map<std::string, platform::Classes::Factory> classes;
};

struct LoadedApp {
  Registrar registrar;
};

// Loaded libraries of the process, by canonical path.
std::mutex loaded_mutex;
std::map<std::string, LoadedApp>& loaded() {
  static std::map<std::string, LoadedApp> apps;
  return apps;
}

// Whether the file is a whole shared object of this machine's kind. The loader maps segments
// without reading them, so a file cut short (an interrupted copy) would only fail, with a
// signal, when its missing pages were touched; it is refused here instead.
bool whole_shared_object(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  // Also keeps the header read below within the file.
  if (ec || size < sizeof(Elf64_Ehdr)) return false;
  std::ifstream in(file, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_type != ET_DYN || header.e_phentsize != sizeof(Elf64_Phdr))
    return false;
#if defined(__x86_64__)
  if (header.e_machine != EM_X86_64) return false;
#elif defined(__aarch64__)
  if (header.e_machine != EM_AARCH64) return false;
#endif
  // Tests whether count entries fit after offset, by division so that large header values cannot
  // overflow a product. With size 1000, offset 64 and entries of 56 bytes, 936 / 56 allows 16 of
  // them. An entry size of 0 is taken as 1 to avoid dividing by zero.
  auto table_fits = [&](std::uint64_t offset, std::uint64_t count, std::uint64_t entry) {
    return offset <= size && count <= (size - offset) / (entry ? entry : 1);
  };
  if (!table_fits(header.e_phoff, header.e_phnum, header.e_phentsize)) return false;
  // A library without section headers has a count of 0 here and is still accepted.
  if (header.e_shnum && !table_fits(header.e_shoff, header.e_shnum, header.e_shentsize)) return false;
  in.seekg(static_cast<std::streamoff>(header.e_phoff));
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
    // The offset is compared first, so the subtraction cannot wrap below zero. A segment reaching
    // past the end of the file marks it as cut short.
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) return false;
  }
  return true;
}

Result<LoadedApp*> load(const fs::path& file, std::string_view shown) {
  std::error_code ec;
  // Links and different spellings of a path lead to one canonical name, hence to one table entry
  // and one registration.
  auto canonical = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(canonical, ec))
    return make_error(text::lit("Biblioteca não encontrada: ") + std::string(shown), kMissing);
  // Held until the function returns, so two threads cannot register the same library twice. The
  // entry point runs under this lock, which is not recursive, and therefore must not call
  // create_from_app itself.
  std::lock_guard lock(loaded_mutex);
  auto& apps = loaded();
  if (auto it = apps.find(canonical.string()); it != apps.end()) return &it->second;

  const bool whole = whole_shared_object(canonical);
  // RTLD_NOW resolves all undefined functions here, so a missing one gives an error now instead of
  // ending the program at its first call. RTLD_LOCAL keeps the library's symbols from serving
  // libraries loaded later.
  void* handle = whole ? ::dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!handle) {
    const char* why = whole ? ::dlerror() : "arquivo incompleto ou de outro tipo";
    return make_error(text::lit("A biblioteca ") + std::string(shown) +
                          text::lit(" está danificada ou não é uma biblioteca deste sistema: ") +
                          text::from_utf8(why ? why : "").text,
                      kDamaged);
  }
  auto entry = reinterpret_cast<AppEntryPoint>(::dlsym(handle, kAppEntryPoint));
  if (!entry) {
    ::dlclose(handle);  // nothing of it was used yet
    return make_error(text::lit("A biblioteca ") + std::string(shown) +
                          text::lit(" não tem o ponto de registro de classes ") + kAppEntryPoint + ".",
                      kDamaged);
  }
  LoadedApp app;
  int refused = 1;
  try {
    refused = entry(kAppInterfaceVersion, &app.registrar);
  } catch (...) {
    // An exception from the entry point counts as a refusal, like any result other than 0.
    refused = -1;
  }
  // A refusing library gets no table entry, so the next request for it calls the entry point
  // again.
  if (refused != 0) {
    // Its code may already be referenced by what it registered; the library stays loaded.
    return make_error(text::lit("A biblioteca ") + std::string(shown) +
                          text::lit(" recusou o registro de suas classes (versão de interface ") +
                          std::to_string(kAppInterfaceVersion) + ").",
                      kDamaged);
  }
  // The pointer stays valid after the lock is released, because map elements do not move when
  // others are inserted and entries are not removed here.
  return &apps.emplace(canonical.string(), std::move(app)).first->second;
}

}  // namespace

Result<ObjectRef> create_from_app(platform::Session& session, const fs::path& file, std::string_view shown,
                                  std::string_view class_name) {
  auto app = load(file, shown);
  if (!app) return app.error();
  platform::Classes::Factory factory;
  {
    // The factory is copied under the lock and called after it is released, so a constructor may
    // itself create objects from a library without blocking on the mutex.
    std::lock_guard lock(loaded_mutex);
    auto it = (*app)->registrar.classes.find(text::upper(text::trim(class_name)));
    if (it != (*app)->registrar.classes.end()) factory = it->second;
  }
  auto no_class = [&] {
    return make_error(text::lit("Classe ") + std::string(text::trim(class_name)) +
                          text::lit(" não encontrada na biblioteca ") + std::string(shown) + ".",
                      kNoClass);
  };
  if (!factory) return no_class();
  ObjectRef object;
  try {
    // The factory is library code and may throw; its exceptions end here as errors. A standard
    // exception passes on its text, while anything else, like a null object, is reported as class
    // not found.
    object = factory(session);
  } catch (const std::exception& e) {
    return make_error(text::lit("Erro ao criar a classe ") + std::string(class_name) + ": " + e.what(), kNoClass);
  } catch (...) {
    return no_class();
  }
  if (!object) return no_class();
  return object;
}

}  // namespace keldora::framework
