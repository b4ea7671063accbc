#include "platform/files/file_ops.h"
#include "platform/files/share.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::read_file;
using keldora::testing::ScratchFolder;
using keldora::testing::write_file;
namespace attr = files::attribute;
namespace fs = std::filesystem;

namespace {

struct Folder {
  ScratchFolder dir;
  files::PathView view;
  Folder() {
    view.map_drive('E', dir.path());
    [[maybe_unused]] auto r = view.change_folder("E:\\");
  }
  void read_only(const std::string& name) { fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::remove); }
};

bool xattrs_supported(const fs::path& file) {
  return ::setxattr(file.c_str(), "user.keldora.probe", "x", 1, 0) == 0;
}

}  // namespace

TEST(Files, ExistsAndListIgnoreCaseAndTellAttributes) {
  Folder f;
  fs::create_directories(f.dir / "Temp/Sub");
  write_file(f.dir / "Temp/Escritorio.EXE", "exe");
  write_file(f.dir / "Temp/ler.txt", "12345");
  write_file(f.dir / "Temp/.oculto", "h");
  write_file(f.dir / "Temp/Semextensao", "");
  f.read_only("Temp/ler.txt");

  EXPECT_TRUE(files::exists(f.view, "temp\\escritorio.exe"));
  EXPECT_TRUE(files::exists(f.view, "E:/TEMP/ESCRITORIO.exe"));
  EXPECT_TRUE(files::exists(f.view, "TEMP\\*.EXE"));
  EXPECT_FALSE(files::exists(f.view, "TEMP\\*.DBF"));
  EXPECT_FALSE(files::exists(f.view, "TEMP\\Sub"));  // a folder is no file
  EXPECT_TRUE(files::folder_exists(f.view, "temp\\sub"));
  EXPECT_FALSE(files::exists(f.view, ""));

  auto all = files::list(f.view, "TEMP\\*.*");
  ASSERT_EQ(all.size(), 3u);  // hidden files and folders only on request
  EXPECT_EQ(all[0].name, "Escritorio.EXE");
  EXPECT_EQ(all[1].name, "ler.txt");
  EXPECT_EQ(all[1].size, 5u);
  EXPECT_TRUE(all[1].read_only());
  EXPECT_FALSE(all[0].read_only());
  EXPECT_EQ(all[2].name, "Semextensao");
  EXPECT_EQ(files::list(f.view, "temp\\*.").size(), 1u);    // names without an extension
  EXPECT_EQ(files::list(f.view, "TEMP").size(), 3u);         // a folder alone lists everything
  auto with_hidden = files::list(f.view, "TEMP\\*.*", {true, true, true});
  ASSERT_EQ(with_hidden.size(), 5u);
  EXPECT_TRUE(with_hidden[0].hidden());  // ".oculto" sorts first
  EXPECT_TRUE(files::list(f.view, "NADA\\*.*").empty());

  EXPECT_EQ(*files::file_size(f.view, "temp\\LER.TXT"), 5u);
  EXPECT_EQ(*files::get_attributes(f.view, "TEMP\\ler.txt"), attr::read_only | attr::archive);
  EXPECT_EQ(files::get_attributes(f.view, "TEMP\\nada.txt").error().code, files::error_code::not_found);
  EXPECT_FALSE(files::last_write(f.view, "TEMP\\nada.txt"));
  EXPECT_EQ(files::last_write(f.view, "TEMP\\ler.txt")->date().ymd().year >= 2024, true);
}

TEST(Files, AttributesRoundTripAndReadOnlyIsTheOwnerWriteBit) {
  Folder f;
  write_file(f.dir / "a.txt", "a");
  ASSERT_TRUE(files::set_read_only(f.view, "A.TXT", true));
  struct stat st {};
  ::stat((f.dir / "a.txt").c_str(), &st);
  EXPECT_FALSE(st.st_mode & S_IWUSR);
  EXPECT_TRUE(*files::read_only(f.view, "a.txt"));
  // As atributoArquivo does: the same attributes without the read-only bit.
  auto a = *files::get_attributes(f.view, "a.txt");
  ASSERT_TRUE(files::set_attributes(f.view, "a.txt", a & ~attr::read_only));
  EXPECT_FALSE(*files::read_only(f.view, "a.txt"));

  if (!xattrs_supported(f.dir / "a.txt")) GTEST_SKIP() << "no extended attributes on this file system";
  ASSERT_TRUE(files::set_attributes(f.view, "a.txt", attr::hidden | attr::system | attr::archive));
  EXPECT_EQ(*files::get_attributes(f.view, "a.txt"), attr::hidden | attr::system | attr::archive);
  EXPECT_TRUE(files::list(f.view, "*.*").empty());
  EXPECT_EQ(files::list(f.view, "*.*", {true, true, false}).size(), 1u);
  ASSERT_TRUE(files::set_attributes(f.view, "a.txt", attr::archive));
  EXPECT_EQ(*files::get_attributes(f.view, "a.txt"), attr::archive);
}

TEST(Files, CopyReplacesKeepsTimeAndModeAndRefusesWhatWindowsRefuses) {
  Folder f;
  fs::create_directories(f.dir / "Destino");
  write_file(f.dir / "novo.exe", "nova versao");
  write_file(f.dir / "Destino/NOVO.EXE", "velha");
  auto before = *files::last_write(f.view, "novo.exe");

  ASSERT_TRUE(files::copy_file(f.view, "novo.exe", "destino"));  // into the folder, same name as there
  EXPECT_EQ(read_file(f.dir / "Destino/NOVO.EXE"), "nova versao");
  EXPECT_FALSE(fs::exists(f.dir / "Destino/novo.exe"));
  EXPECT_EQ(*files::last_write(f.view, "destino\\novo.exe"), before);
  ASSERT_TRUE(files::copy_file(f.view, "novo.exe", "Destino\\copia.old"));
  EXPECT_EQ(read_file(f.dir / "Destino/copia.old"), "nova versao");

  f.read_only("Destino/copia.old");
  auto refused = files::copy_file(f.view, "novo.exe", "Destino\\copia.old");
  EXPECT_EQ(refused.error().code, files::error_code::access_denied);
  EXPECT_EQ(files::copy_file(f.view, "falta.exe", "Destino").error().code, files::error_code::not_found);
  EXPECT_FALSE(files::copy_file(f.view, "novo.exe", "novo.exe"));
  EXPECT_EQ(read_file(f.dir / "novo.exe"), "nova versao");  // a copy onto itself loses nothing
  EXPECT_FALSE(files::copy_file(f.view, "novo.exe", "semPasta\\x.exe"));

  write_file(f.dir / "b.dbf", "b");
  ASSERT_TRUE(files::copy_file(f.view, "*.DBF", "Destino"));  // a pattern into a folder
  EXPECT_TRUE(fs::exists(f.dir / "Destino/b.dbf"));
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(f.dir / "Destino")) EXPECT_EQ(e.path().string().find(".~"), std::string::npos);

  // The temporary of a copy cut short is told apart only while its process is gone.
  const std::string mine = "RELVENDAS.FRX.~" + std::to_string(::getpid()) + "~";
  for (auto [name, interrupted] : std::vector<std::pair<std::string, bool>>{
           {"RELVENDAS.FRX.~999999999~", true}, {mine, false}, {"RELVENDAS.FRX", false},
           {"RELVENDAS.FRX.~12a~", false}, {"x.~~", false}, {".~123~", false}})
    EXPECT_EQ(files::interrupted_copy(name), interrupted) << name;
}

TEST(Files, EraseByNameOrPatternRespectsReadOnlyHiddenAndSystem) {
  Folder f;
  fs::create_directories(f.dir / "TEMP");
  for (auto n : {"a.txt", "b.txt", "c.dbf", ".oculto", "ro.txt"}) write_file(f.dir / "TEMP" / n, "x");
  f.read_only("TEMP/ro.txt");

  EXPECT_EQ(files::erase(f.view, "temp\\falta.txt").error().code, files::error_code::not_found);
  EXPECT_EQ(files::erase(f.view, "temp\\RO.TXT").error().code, files::error_code::access_denied);
  EXPECT_EQ(*files::erase(f.view, "temp\\*.txt"), 2);  // the read-only one stays
  EXPECT_TRUE(fs::exists(f.dir / "TEMP/ro.txt"));
  EXPECT_EQ(*files::erase(f.view, "temp\\*.*", {true, false, false}), 2);  // ro.txt and c.dbf
  EXPECT_TRUE(fs::exists(f.dir / "TEMP/.oculto"));
  EXPECT_EQ(*files::erase(f.view, "temp\\*.*", {false, true, true}), 1);
  EXPECT_TRUE(fs::is_empty(f.dir / "TEMP"));
  EXPECT_EQ(*files::erase(f.view, "temp\\*.*"), 0);
}

// A long list shared among threads erases what one thread erases and answers as it does: the
// count, and when nothing could go, the failure of the first file in the list's order.
TEST(Files, EraseSharedAmongThreadsAnswersAsOneThread) {
  for (unsigned workers : {1u, 4u, 0u}) {
    Folder f;
    fs::create_directories(f.dir / "TEMP");
    for (int i = 0; i < 300; ++i) write_file(f.dir / "TEMP" / ("R" + std::to_string(1000 + i) + ".FRX"), "x");
    for (int i : {7, 150, 299}) f.read_only("TEMP/R" + std::to_string(1000 + i) + ".FRX");
    write_file(f.dir / "TEMP/fica.dbf", "x");
    EXPECT_EQ(*files::erase(f.view, "temp\\*.frx", {.workers = workers}), 297) << workers;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(f.dir / "TEMP")) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"R1007.FRX", "R1150.FRX", "R1299.FRX", "fica.dbf"})) << workers;
    auto refused = files::erase(f.view, "temp\\*.frx", {.workers = workers});
    ASSERT_FALSE(refused) << workers;
    EXPECT_NE(refused.error().message.find("R1007.FRX"), std::string::npos) << refused.error().message;
  }
}

TEST(Files, FoldersRenameAndFreeSpace) {
  Folder f;
  ASSERT_TRUE(files::make_folder(f.view, "util\\Pendente"));
  ASSERT_TRUE(files::make_folder(f.view, "UTIL\\Preparado"));  // the existing "util" is reused
  EXPECT_TRUE(fs::is_directory(f.dir / "util/Preparado"));
  EXPECT_TRUE(files::make_folder(f.view, "util"));
  write_file(f.dir / "util/a.txt", "a");
  ASSERT_TRUE(files::rename_file(f.view, "UTIL\\A.TXT", "util\\b.txt"));
  EXPECT_TRUE(fs::exists(f.dir / "util/b.txt"));
  write_file(f.dir / "util/c.txt", "c");
  EXPECT_FALSE(files::rename_file(f.view, "util\\b.txt", "util\\c.txt"));  // never over another file
  EXPECT_FALSE(files::remove_folder(f.view, "util"));                      // not empty
  ASSERT_TRUE(files::remove_folder(f.view, "util\\Pendente"));

  auto free = files::free_space(f.view);
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_TRUE(files::free_space(f.view, "E:\\pasta\\que\\ainda\\nao\\existe"));  // a path still to be made
  EXPECT_FALSE(files::free_space(f.view, "Q:\\"));
}

// Without following links (the updater's view), a link where a folder should be leads nowhere,
// and a link where a file should be is replaced, never written or read through.
// A batch into one folder answers as one copy at a time would: the name there that differs only in
// case is replaced (also one the batch itself just made), a folder of the name receives the file,
// and a failure stops only its own copy.
TEST(Files, CopyIntoAFolderReplacesNamesIgnoringCaseAsSingleCopiesDo) {
  Folder f;
  fs::create_directories(f.dir / "TEMP");
  fs::create_directories(f.dir / "RELATORIO/PASTA.FRX");
  for (const char* name : {"rel1.frx", "REL2.FRX", "novo.frt", "NOVO.FRT", "pasta.frx", "Trava.frx"})
    write_file(f.dir / "TEMP" / name, std::string("pacote ") + name);
  write_file(f.dir / "RELATORIO/REL1.FRX", "cliente");
  write_file(f.dir / "RELATORIO/rel2.frx", "cliente");
  write_file(f.dir / "RELATORIO/Rel2.FRX", "cliente");
  write_file(f.dir / "RELATORIO/TRAVA.FRX", "cliente");
  f.read_only("RELATORIO/TRAVA.FRX");

  auto entries = files::list(f.view, "TEMP\\*.*");
  ASSERT_EQ(entries.size(), 6u);
  auto results = files::copy_into(f.view, "TEMP\\", entries, "relatorio", files::Flush::by_caller);
  ASSERT_EQ(results.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(static_cast<bool>(results[i]), entries[i].name != "Trava.frx") << entries[i].name;

  struct Case { const char* file; const char* content; };
  for (auto [file, content] : std::vector<Case>{
           {"REL1.FRX", "pacote rel1.frx"},       // the customer's name kept, its content replaced
           {"Rel2.FRX", "pacote REL2.FRX"},       // the least of two names that match
           {"rel2.frx", "cliente"},
           {"NOVO.FRT", "pacote novo.frt"},       // made by the batch, then replaced by its twin
           {"PASTA.FRX/pasta.frx", "pacote pasta.frx"},
           {"TRAVA.FRX", "cliente"}})            // read-only: refused, the others still copied
    EXPECT_EQ(read_file(f.dir / "RELATORIO" / file), content) << file;
  EXPECT_FALSE(fs::exists(f.dir / "RELATORIO/rel1.frx"));
  EXPECT_FALSE(fs::exists(f.dir / "RELATORIO/novo.frt"));
  for (const auto& e : fs::directory_iterator(f.dir / "RELATORIO")) EXPECT_EQ(e.path().string().find(".~"), std::string::npos);

  for (auto& r : files::copy_into(f.view, "TEMP\\", entries, "semPasta"))
    EXPECT_EQ(r.error().code, files::error_code::path_not_found);
}

TEST(Files, WithoutFollowingLinksNothingOutsideIsTouched) {
  Folder f;
  f.view.follow_links(false);
  ScratchFolder outside_dir;
  const fs::path outside = outside_dir.path();
  write_file(outside / "alheio.txt", "de fora");
  write_file(outside / "segredo.txt", "segredo");
  fs::create_directory_symlink(outside, f.dir / "LINK");
  fs::create_directories(f.dir / "REAL");
  fs::create_symlink(outside / "alheio.txt", f.dir / "REAL" / "DESTINO.TXT");
  fs::create_symlink(outside / "segredo.txt", f.dir / "LEITURA.TXT");
  write_file(f.dir / "A.TXT", "novo");

  EXPECT_TRUE(files::list(f.view, "LINK\\*.*").empty());
  EXPECT_FALSE(files::erase(f.view, "LINK\\*.*", {.force = true}));
  EXPECT_FALSE(files::erase(f.view, "LINK\\alheio.txt", {.force = true}));
  EXPECT_FALSE(files::copy_file(f.view, "A.TXT", "LINK\\A.TXT"));
  EXPECT_FALSE(files::copy_file(f.view, "A.TXT", "LINK"));
  EXPECT_FALSE(files::make_folder(f.view, "LINK\\NOVA"));
  EXPECT_FALSE(files::rename_file(f.view, "A.TXT", "LINK\\A.TXT"));
  EXPECT_FALSE(files::set_read_only(f.view, "LINK\\alheio.txt", true));
  EXPECT_FALSE(files::open_file(f.view, "LINK\\alheio.txt", files::mode::shared));
  auto refused = files::erase(f.view, "LINK\\*.*");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("E:\\LINK"), std::string::npos) << refused.error().message;

  // A file's link: reading through it is refused, writing replaces the link itself.
  EXPECT_FALSE(files::copy_file(f.view, "LEITURA.TXT", "B.TXT"));
  EXPECT_FALSE(fs::exists(f.dir / "B.TXT"));
  EXPECT_FALSE(files::set_read_only(f.view, "LEITURA.TXT", true));
  EXPECT_FALSE(files::open_file(f.view, "LEITURA.TXT", files::mode::shared));
  ASSERT_TRUE(files::copy_file(f.view, "A.TXT", "REAL\\DESTINO.TXT"));
  EXPECT_FALSE(fs::is_symlink(f.dir / "REAL" / "DESTINO.TXT"));
  EXPECT_EQ(read_file(f.dir / "REAL" / "DESTINO.TXT"), "novo");
  // Erasing a link takes the link away and leaves what it pointed to.
  EXPECT_TRUE(files::erase(f.view, "LEITURA.TXT"));
  EXPECT_FALSE(fs::is_symlink(f.dir / "LEITURA.TXT"));

  EXPECT_EQ(read_file(outside / "alheio.txt"), "de fora");
  EXPECT_EQ(read_file(outside / "segredo.txt"), "segredo");
  EXPECT_TRUE(fs::status(outside / "segredo.txt").permissions() == (fs::status(outside / "alheio.txt").permissions()));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);

  // The layer's other users keep following links.
  f.view.follow_links(true);
  EXPECT_EQ(files::list(f.view, "LINK\\*.*").size(), 2u);
}

// Read-only is the owner's write bit for every user, the superuser too.
TEST(Files, AReadOnlyFileDoesNotOpenForWritingWhoeverAsks) {
  Folder f;
  write_file(f.dir / "SOLEITURA.TXT", "intocado");
  f.read_only("SOLEITURA.TXT");
  for (auto mode : {files::mode::shared, files::mode::exclusive, files::mode::unbuffered_read_write}) {
    auto opened = files::open_file(f.view, "SOLEITURA.TXT", mode);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, files::error_code::access_denied);
  }
  EXPECT_TRUE(files::open_file(f.view, "SOLEITURA.TXT", files::mode::read_only));
  EXPECT_EQ(read_file(f.dir / "SOLEITURA.TXT"), "intocado");
}

// Names on disk are UTF-8 and the program's text Windows-1252: a folder "AÇÃO" in UTF-8 is found
// as C:\AÇÃO\, what the program names is written in UTF-8, and a name of an older copy written
// in Windows-1252 bytes (no valid UTF-8) is still matched byte for byte.
TEST(Files, NamesOnDiskAreUtf8AndOlderWindowsNamesStillMatch) {
  Folder f;
  using text::lit;
  fs::create_directories(f.dir / "AÇÃO");
  write_file(f.dir / "AÇÃO" / "Relatório.FRX", "utf8");
  write_file(f.dir / "AÇÃO" / lit("ANTIGÃO.TXT"), "cp1252");  // Windows-1252 bytes on disk

  EXPECT_TRUE(files::folder_exists(f.view, lit("E:\\AÇÃO")));
  EXPECT_TRUE(files::folder_exists(f.view, lit("e:\\ação\\")));
  EXPECT_TRUE(files::exists(f.view, lit("AÇÃO\\RELATÓRIO.frx")));
  EXPECT_TRUE(files::exists(f.view, lit("AÇÃO\\antigão.txt")));
  auto listed = files::list(f.view, lit("AÇÃO\\*.*"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, lit("ANTIGÃO.TXT"));
  EXPECT_EQ(listed[1].name, lit("Relatório.FRX"));
  EXPECT_EQ(listed[1].host_name, "Relatório.FRX");
  EXPECT_EQ(files::list(f.view, lit("AÇÃO\\*ó*.FRX")).size(), 1u);

  ASSERT_TRUE(f.view.change_folder(lit("AÇÃO")));
  EXPECT_EQ(f.view.current(), lit("E:\\AÇÃO\\"));
  ASSERT_TRUE(files::copy_file(f.view, lit("Relatório.FRX"), lit("CÓPIA.FRX")));
  ASSERT_TRUE(files::make_folder(f.view, lit("SEÇÃO")));
  ASSERT_TRUE(files::copy_file(f.view, lit("antigão.txt"), lit("SEÇÃO")));
  EXPECT_EQ(read_file(f.dir / "AÇÃO" / "CÓPIA.FRX"), "utf8");
  EXPECT_EQ(read_file(f.dir / "AÇÃO" / "SEÇÃO" / lit("ANTIGÃO.TXT")), "cp1252");
  ASSERT_TRUE(files::erase(f.view, "*.FRX"));
  EXPECT_FALSE(fs::exists(f.dir / "AÇÃO" / "CÓPIA.FRX"));
  EXPECT_FALSE(fs::exists(f.dir / "AÇÃO" / "Relatório.FRX"));
}
