#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "archive_helpers.h"
#include "platform/text/text.h"
#include "updater/archive/package_archive.h"

namespace keldora::updater {
namespace {

using namespace keldora::testing;
using platform::text::lit;

const char* const kBackupSelection = "*.DBF\r*.FPT\r*.MEM\r*.FR*\r*.LB*";

// The files of a data folder that the backup takes.
const Files& data_files() {
  static const Files files{{"CADCLI.DBF", table_bytes(5 << 20, 1)}, {"CADCLI.FPT", table_bytes(700000, 2)},
                           {"CADPRO.DBF", table_bytes(3 << 20, 3)}, {"CAMINHO.MEM", "mcaminho"},
                           {"vendas.frx", table_bytes(90000, 4)},   {"vendas.FRT", table_bytes(12000, 5)},
                           {"ETIQ.LBX", table_bytes(4000, 6)},      {"VAZIO.DBF", ""}};
  return files;
}

struct Packing {
  TestSession t;
  std::vector<std::string> status;
  const Files& tables = data_files();
  Files others{{"Escritorio.EXE", "MZ"}, {"nota.txt", "nao entra"}, {"CADCLI.CDX", "indice"}};
  Packing() {
    write_files(t.folder.path(), tables);
    write_files(t.folder.path(), others);
    fs::create_directories(t.folder / "WINDOWS");
  }
  PackageArchive archive() {
    return PackageArchive(t.session, [this](std::string_view s) { status.emplace_back(s); }, "SENHAPACO");
  }
};

TEST(Compacta, BackupPassesUnzipAndHoldsTheSameBytes) {
  struct Config {
    const char* name;
    unsigned cores;
    std::uint64_t chunked_from;
  };
  const Config configs[] = {{"one core", 1, 16u << 20},
                            {"four cores, whole files", 4, std::uint64_t{1} << 40},
                            {"four cores, large files in chunks", 4, 1u << 20}};
  for (const auto& c : configs) {
    SCOPED_TRACE(c.name);
    Packing p;
    std::tm when{};
    when.tm_year = 121, when.tm_mon = 2, when.tm_mday = 4, when.tm_hour = 5, when.tm_min = 6, when.tm_sec = 8;
    when.tm_isdst = -1;
    timespec stamp[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (p.t.folder / "CADCLI.DBF").c_str(), stamp, 0), 0);
    ZipControl control(p.t.session);
    control.ZipFilename = "WINDOWS\\V21122026031512PM.ZIP";
    control.FilesToProcess = kBackupSelection;
    control.Threads = c.cores;
    control.ChunkedFileBytes = c.chunked_from;
    ASSERT_EQ(control.Add(0), 0);
    fs::path zip = p.t.folder / "WINDOWS" / "V21122026031512PM.ZIP";
    // The backup has no password, and two independent readers find every entry sound.
    auto [tested, report] = run("unzip -t " + quoted(zip));
    EXPECT_EQ(tested, 0) << report;
    EXPECT_EQ(run("7z t " + quoted(zip)).first, 0);
    fs::path out = p.t.folder / "out";
    ASSERT_EQ(run("unzip -q " + quoted(zip) + " -d " + quoted(out)).first, 0);
    EXPECT_TRUE(same_files(files_in(out), p.tables));
    // Nothing but the backup is left in its folder.
    EXPECT_EQ(tree(p.t.folder / "WINDOWS"), std::vector<std::string>{"V21122026031512PM.ZIP"});
    // Entries keep the files' times.
    auto listing = run("unzip -Z -T " + quoted(zip)).second;
    EXPECT_NE(listing.find("20210304.050608 CADCLI.DBF"), std::string::npos) << listing;
  }
}

TEST(Compacta, ByteShareDrivesTheBarToOneHundred) {
  Packing p;
  p.t.session.settings().set("versao", "nucleosZip", "3");
  auto archive = p.archive();
  ASSERT_TRUE(archive.compacta(false, "backup.zip", kBackupSelection));
  std::vector<double> bars;
  std::size_t adding_draws = 0;
  for (const auto& e : p.t.ui().transcript())
    if (e.kind == platform::ui::UiEvent::Kind::Progress) bars.push_back(e.filled), adding_draws += e.text == "Aguarde";
  EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back(), 100);
  EXPECT_EQ(p.t.ui().transcript().back().kind, platform::ui::UiEvent::Kind::ProgressClose);
  // Every file added passed through the Adding event.
  auto file = p.t.session.variables().text("gcFileName");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->rfind("Arquivo: ", 0), 0u);
  EXPECT_TRUE(p.tables.count(file->substr(9)));
}

TEST(Compacta, FailuresGiveThePackingStatusAndNoArchive) {
  struct Case {
    const char* name;
    bool multidisk;
    const char* target;
    const char* selection;
    bool prompt_cancelled;
  };
  const Case cases[] = {
      {"selection matches nothing", false, "backup.zip", "*.XYZ", false},
      {"target folder missing", false, "NAOEXISTE\\backup.zip", kBackupSelection, false},
      {"first disk prompt cancelled", true, "A:\\backup.zip", kBackupSelection, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Packing p;
    p.t.session.paths().map_drive('A', p.t.folder / "WINDOWS");
    p.t.ui().answer(platform::ui::Answer::Cancel);
    auto before = tree(p.t.folder.path());
    auto archive = p.archive();
    EXPECT_FALSE(archive.compacta(c.multidisk, c.target, c.selection));
    EXPECT_EQ(tree(p.t.folder.path()), before);
    if (c.prompt_cancelled) {
      ASSERT_EQ(p.t.ui().boxes().size(), 1u);
      EXPECT_EQ(p.t.ui().boxes()[0].text, "Insira disco #1");
      EXPECT_TRUE(p.status.empty());
    } else {
      EXPECT_TRUE(p.t.ui().boxes().empty());
      EXPECT_EQ(p.status, std::vector<std::string>{
                              lit("Ocorreu um erro na compactação dos dados. Entre em contato com seu revendedor.")});
    }
  }
}

TEST(Compacta, FailedPackingKeepsTheArchiveThatWasThere) {
  Packing p;
  write_file(p.t.folder / "WINDOWS" / "backup.zip", "older");
  ZipControl control(p.t.session);
  control.ZipFilename = "WINDOWS\\backup.zip";
  control.FilesToProcess = kBackupSelection;
  control.Threads = 2;
  control.ChunkedFileBytes = 1u << 20;  // the large tables are being compressed in chunks
  // A handler that stops the operation as the new-disk prompt's cancel does.
  control.Adding = [&](std::string_view) { control.Abort = true; };
  EXPECT_EQ(control.Add(0), static_cast<int>(ZipResult::aborted));
  EXPECT_EQ(read_file(p.t.folder / "WINDOWS" / "backup.zip"), "older");
  EXPECT_EQ(tree(p.t.folder / "WINDOWS"), std::vector<std::string>{"backup.zip"});
}

}  // namespace
}  // namespace keldora::updater
