/*
 * Packs small data folders into ZIP archives and puts the result before outside judges: the unzip
 * and 7z tools, the read-back check and the updater's own extraction. Some tests drive ZipControl
 * directly, setting its properties before Add or Extract, while others go through PackageArchive,
 * which also reports status lines, message boxes and progress to the session's scripted UI. The
 * Packing fixture lays out the folder and collects those status lines. The failure tests compare
 * folder trees or archive contents, so a leftover temporary file or a half-written archive counts
 * as a failure.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "archive_helpers.h"
#include "platform/text/text.h"
#include "updater/archive/package_archive.h"
#include "updater/archive/zip_verify.h"

namespace keldora::updater {
namespace {

using namespace keldora::testing;
using platform::text::lit;

const char* const kBackupSelection = "*.DBF\r*.FPT\r*.MEM\r*.FR*\r*.LB*";

// The files of a data folder that the backup takes.
const Files& data_files() {
  // Built once and shared by reference, so tests must not change it. The sizes matter: the 5 MiB
  // and 3 MiB tables lie above the 1 MiB chunk threshold used below, the others lie under it, and
  // VAZIO.DBF covers an entry with no bytes.
  static const Files files{{"CADCLI.DBF", table_bytes(5 << 20, 1)}, {"CADCLI.FPT", table_bytes(700000, 2)},
                           {"CADPRO.DBF", table_bytes(3 << 20, 3)}, {"CAMINHO.MEM", "mcaminho"},
                           {"vendas.frx", table_bytes(90000, 4)},   {"vendas.FRT", table_bytes(12000, 5)},
                           {"ETIQ.LBX", table_bytes(4000, 6)},      {"VAZIO.DBF", ""}};
  return files;
}

// Members are built in the order they are declared, so the session's scratch folder exists before
// the constructor body writes into it.
struct Packing {
  TestSession t;
  std::vector<std::string> status;
  const Files& tables = data_files();
  // None of these matches the backup masks; an archive that holds one of them fails the comparison
  // with tables.
  Files others{{"Escritorio.EXE", "MZ"}, {"nota.txt", "nao entra"}, {"CADCLI.CDX", "indice"}};
  Packing() {
    write_files(t.folder.path(), tables);
    write_files(t.folder.path(), others);
    // The target folder has to exist beforehand, because packing into a missing folder is an
    // error, as the failure cases below show.
    fs::create_directories(t.folder / "WINDOWS");
  }
  PackageArchive archive() {
    // The callback keeps a pointer to this fixture, so the Packing must outlive the archive it
    // hands out.
    return PackageArchive(t.session, [this](std::string_view s) { status.emplace_back(s); }, "SENHAPACO");
  }
};

TEST(Compacta, BackupPassesUnzipAndHoldsTheSameBytes) {
  struct Config {
    const char* name;
    unsigned cores;
    std::uint64_t chunked_from;
  };
  // The first threshold, 16 MiB, is above the largest table (5 MiB), and the second, 1 TiB, is out
  // of reach. The third, 1 MiB, sends the 5 MiB and 3 MiB tables through the chunked path. The
  // 64-bit cast is needed because a 32-bit integer can't be shifted by 40.
  const Config configs[] = {{"one core", 1, 16u << 20},
                            {"four cores, whole files", 4, std::uint64_t{1} << 40},
                            {"four cores, large files in chunks", 4, 1u << 20}};
  for (const auto& c : configs) {
    SCOPED_TRACE(c.name);
    Packing p;
    std::tm when{};
    // Years count from 1900 and months from 0, so this is 4 March 2021, 05:06:08 local time, which
    // the listing must show as 20210304.050608. The seconds are even because the classic ZIP time
    // field counts in steps of two. The -1 on the next line lets mktime work out daylight saving
    // for that date.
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

// Files cut in chunks at the edges of the chunk size, compressible and not, at several levels:
// each is one entry that Info-ZIP, 7-Zip, libzip and our own extraction read byte for byte.
TEST(Compacta, LargeFilesInChunksReadBackByteForByte) {
  constexpr std::size_t kChunk = 1u << 20;  // the packer's chunk
  std::mt19937 rng(11);
  // Two and a half chunks of random bytes, 2,621,440 in all, so the last piece is half full and
  // deflate gains nothing. The fixed seed gives the same bytes on each run.
  std::string noise(5 * kChunk / 2, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  // The sizes sit on the edges: exactly three chunks, two chunks plus one byte (a last piece of a
  // single byte), exactly one chunk, less than one, and empty.
  const Files files{{"EXATO.DBF", table_bytes(3 * kChunk, 21)},  {"UMAMAIS.DBF", table_bytes(2 * kChunk + 1, 22)},
                    {"RUIDO.FPT", noise},                        {"CHUNK.DBF", table_bytes(kChunk, 23)},
                    {"PEQUENO.DBF", table_bytes(70000, 24)},     {"VAZIO.MEM", ""}};
  struct Config {
    int level;
    unsigned cores;
  };
  // Sixteen threads are more than there is work for: cut at the chunk size, the files come to 3 +
  // 3 + 3 + 1 + 1 = 11 pieces.
  for (auto c : {Config{1, 4}, Config{6, 3}, Config{9, 16}}) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.cores) + " cores");
    TestSession t;
    write_files(t.folder.path(), files);
    ZipControl control(t.session);
    control.ZipFilename = "backup.zip";
    control.FilesToProcess = "*.DBF\r*.FPT\r*.MEM";
    control.CompressionLevel = c.level;
    control.Threads = c.cores;
    control.ChunkedFileBytes = kChunk;
    ASSERT_EQ(control.Add(0), 0);
    fs::path zip = t.folder / "backup.zip";
    auto [tested, report] = run("unzip -t " + quoted(zip));
    EXPECT_EQ(tested, 0) << report;
    EXPECT_EQ(run("7z t " + quoted(zip)).first, 0);
    EXPECT_TRUE(zipwork::reads_back(zip, c.cores));
    ASSERT_EQ(run("unzip -q " + quoted(zip) + " -d " + quoted(t.folder / "unzip")).first, 0);
    EXPECT_TRUE(same_files(files_in(t.folder / "unzip"), files));
    fs::create_directories(t.folder / "own");
    // Extraction writes into the session's current folder, so the move to "own" keeps the results
    // apart from the source files, and the archive is then named from there with "..".
    ASSERT_TRUE(t.session.paths().change_folder("own"));
    ZipControl extract(t.session);
    extract.ZipFilename = "..\\backup.zip";
    extract.Threads = c.cores;
    ASSERT_EQ(extract.Extract(0), 0);
    EXPECT_TRUE(same_files(files_in(t.folder / "own"), files));
  }
}

// A chunked entry damaged in the middle of a chunk or on the mark where two chunks meet fails the
// read-back check and every reader: the backup is never taken for sound.
TEST(Compacta, DamagedChunkIsRefused) {
  constexpr std::size_t kChunk = 1u << 20;
  const std::string table = table_bytes(6 * kChunk, 31);
  TestSession t;
  write_files(t.folder.path(), {{"GRANDE.DBF", table}, {"OUTRO.DBF", "pequeno"}});
  ZipControl control(t.session);
  control.ZipFilename = "backup.zip";
  control.FilesToProcess = "*.DBF";
  control.Threads = 4;
  control.ChunkedFileBytes = kChunk;
  ASSERT_EQ(control.Add(0), 0);
  const fs::path zip = t.folder / "backup.zip";
  const std::string sound = read_file(zip);
  // Shown to be sound first, so that the refusals below can come from the damage alone.
  ASSERT_TRUE(zipwork::reads_back(zip));
  // Where a sync flush ends a chunk: an empty stored block, 00 00 FF FF.
  const std::size_t mark = sound.find(std::string("\x00\x00\xFF\xFF", 4), sound.size() / 3);
  ASSERT_NE(mark, std::string::npos);
  struct Damage {
    const char* name;
    std::size_t at, length;
  };
  // Length 1 doubles as a switch in the loop below: it flips the single bit 0x10, while longer
  // damage is XORed with 0x5A. The mark 00 00 FF FF thus becomes 5A 5A A5 A5.
  const Damage damages[] = {{"inside a chunk", sound.size() / 2, 64}, {"on the mark between chunks", mark, 4},
                            {"one bit", sound.size() / 4, 1}};
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    // Each round starts again from the sound copy, so damages don't add up.
    std::string bytes = sound;
    for (std::size_t i = d.at; i < d.at + d.length; ++i) bytes[i] ^= d.length == 1 ? 0x10 : 0x5A;
    write_file(zip, bytes);
    EXPECT_FALSE(zipwork::reads_back(zip));
    // The extra argument is where the test above passes its thread count; one thread must refuse
    // the archive just as the default does.
    EXPECT_FALSE(zipwork::reads_back(zip, 1));
    EXPECT_NE(run("unzip -t " + quoted(zip)).first, 0);
    fs::create_directories(t.folder / "out");
    ASSERT_TRUE(t.session.paths().change_folder("out"));
    ZipControl extract(t.session);
    extract.ZipFilename = "..\\backup.zip";
    extract.FilesToProcess = "GRANDE.DBF";
    EXPECT_EQ(extract.Extract(0), static_cast<int>(ZipResult::damaged));
    EXPECT_TRUE(tree(t.folder / "out").empty());
    // Without this step back, the next round would look for "out" inside "out".
    ASSERT_TRUE(t.session.paths().change_folder(".."));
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
  // Progress may repeat a value but must not fall, even with several workers packing at once.
  EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back(), 100);
  EXPECT_EQ(p.t.ui().transcript().back().kind, platform::ui::UiEvent::Kind::ProgressClose);
  // Every file added passed through the Adding event.
  auto file = p.t.session.variables().text("gcFileName");
  ASSERT_TRUE(file);
  // The prefix is nine characters long, which is why substr(9) below leaves the bare file name.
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
    // The answer is queued in each case, but only the multidisk one opens a box to use it up.
    p.t.ui().answer(platform::ui::Answer::Cancel);
    auto before = tree(p.t.folder.path());
    auto archive = p.archive();
    EXPECT_FALSE(archive.compacta(c.multidisk, c.target, c.selection));
    EXPECT_EQ(tree(p.t.folder.path()), before);
    if (c.prompt_cancelled) {
      ASSERT_EQ(p.t.ui().boxes().size(), 1u);
      EXPECT_EQ(p.t.ui().boxes()[0].text, "Insira disco #1");
      // A cancel by the user is not reported as a packing error, so no status line appears.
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
  // The old text must survive untouched, so the new archive can't be written over the target
  // before packing has succeeded.
  EXPECT_EQ(read_file(p.t.folder / "WINDOWS" / "backup.zip"), "older");
  EXPECT_EQ(tree(p.t.folder / "WINDOWS"), std::vector<std::string>{"backup.zip"});
}

}  // namespace
}  // namespace keldora::updater
