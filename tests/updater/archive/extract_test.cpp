#include <gtest/gtest.h>

#include "archive_helpers.h"
#include "platform/text/text.h"
#include "updater/archive/package_archive.h"

namespace keldora::updater {
namespace {

using namespace keldora::testing;
using platform::text::lit;

constexpr const char* kSenha = "SENHAPACO";

// What the test packages hold: an executable and its size record, a report, noise, an empty file.
const Files& package_files() {
  static const Files files = [] {
    Files f{{"Escritorio.EXE", table_bytes(1 << 20, 1)},
            {"Escritorio.LOG", "     1048576\r\n"},
            {"vazio.txt", ""},
            {"RELAT.FRX", table_bytes(200000, 2)}};
    std::mt19937 rng(7);
    std::string noise(1 << 19, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    f["ruido.bin"] = noise;
    return f;
  }();
  return files;
}

// A package folder: the files it holds, and a TEMP folder that is the current folder.
struct Unpacking {
  TestSession t;
  fs::path temp = t.folder / "TEMP";
  std::vector<std::string> status;
  const Files& files = package_files();
  Unpacking() {
    write_files(t.folder / "src", files);
    fs::create_directories(temp);
    EXPECT_TRUE(t.session.paths().change_folder("TEMP"));
  }
  PackageArchive archive(std::string password = kSenha) {
    return PackageArchive(t.session, [this](std::string_view s) { status.emplace_back(s); }, std::move(password));
  }
};

TEST(Descompacta, PackagesOfEveryWriterUnpackByteExact) {
  struct Writer {
    const char* name;
    std::string command;  // run in the source folder; empty: libzip with AES
  };
  const Writer writers[] = {
      {"Info-ZIP traditional", std::string("zip -q -P ") + kSenha + " ../pacote.zip *"},
      {"7-Zip AES-256", std::string("7z a -tzip -mem=AES256 -p") + kSenha + " ../pacote.zip . >/dev/null"},
      {"libzip AES-256", ""},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    Unpacking u;
    if (w.command.empty()) {
      std::vector<RawEntry> entries;
      for (const auto& [name, bytes] : u.files) entries.push_back({name, bytes});
      ASSERT_TRUE(write_libzip(u.t.folder / "pacote.zip", entries, kSenha));
    } else {
      ASSERT_EQ(run("cd " + quoted(u.t.folder / "src") + " && " + w.command).first, 0);
    }
    ASSERT_TRUE(u.t.session.settings().get("versao", "nucleosZip") == std::nullopt);
    auto archive = u.archive();
    EXPECT_TRUE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
    EXPECT_TRUE(same_files(files_in(u.temp), u.files));
    EXPECT_TRUE(u.status.empty());
  }
}

TEST(Descompacta, BadPackagesFailWithStatusAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& zip, const Files&)> make;
    std::string password = kSenha;
    int result;
    // Traditional encryption checks a password by one byte: one wrong password in 256 passes
    // the check and the entry then fails as damaged data.
    int or_result = -1;
  };
  auto zip_p = [](const fs::path& zip, const Files&) {
    ASSERT_EQ(run("cd " + quoted(zip.parent_path() / "src") + " && zip -q -P " + kSenha + " ../pacote.zip *").first, 0);
  };
  auto seven = [](const fs::path& zip, const Files&) {
    ASSERT_EQ(run("cd " + quoted(zip.parent_path() / "src") + " && 7z a -tzip -mem=AES256 -p" + kSenha +
                  " ../pacote.zip . >/dev/null")
                  .first,
              0);
  };
  auto aes = [](const fs::path& zip, const Files& files) {
    std::vector<RawEntry> entries;
    for (const auto& [name, bytes] : files) entries.push_back({name, bytes});
    ASSERT_TRUE(write_libzip(zip, entries, kSenha));
  };
  auto cut = [](const fs::path& zip, double share) {
    fs::resize_file(zip, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(zip)) * share));
  };
  // Flips bytes inside the compressed data of the largest entry.
  auto damage = [](const fs::path& zip) {
    auto bytes = read_file(zip);
    for (std::size_t i = 1000; i < 1100; ++i) bytes[bytes.size() / 3 + i] ^= 0x5A;
    write_file(zip, bytes);
  };
  // Marks every entry as using the strong encryption, which neither libzip nor we read.
  auto strong = [](const fs::path& zip) {
    auto bytes = read_file(zip);
    for (std::size_t i = 0; i + 12 <= bytes.size(); ++i) {
      if (bytes.compare(i, 4, "PK\x03\x04") == 0) bytes[i + 6] |= 0x40;
      if (bytes.compare(i, 4, "PK\x01\x02") == 0) bytes[i + 8] |= 0x40;
    }
    write_file(zip, bytes);
  };
  const std::vector<Case> cases = {
      {"wrong password, traditional", zip_p, "OUTRASENH", static_cast<int>(ZipResult::wrong_password),
       static_cast<int>(ZipResult::damaged)},
      {"wrong password, AES", aes, "OUTRASENH", static_cast<int>(ZipResult::wrong_password)},
      {"wrong password, 7-Zip AES", seven, "OUTRASENH", static_cast<int>(ZipResult::wrong_password)},
      {"no password for an encrypted package", aes, "", static_cast<int>(ZipResult::wrong_password)},
      {"damaged data, traditional", [&](auto& z, auto& f) { zip_p(z, f), damage(z); }, kSenha,
       static_cast<int>(ZipResult::damaged)},
      {"damaged data, AES", [&](auto& z, auto& f) { aes(z, f), damage(z); }, kSenha,
       static_cast<int>(ZipResult::damaged)},
      {"damaged data, 7-Zip AES", [&](auto& z, auto& f) { seven(z, f), damage(z); }, kSenha,
       static_cast<int>(ZipResult::damaged)},
      {"an encryption nobody here reads", [&](auto& z, auto& f) { zip_p(z, f), strong(z); }, kSenha,
       static_cast<int>(ZipResult::not_supported)},
      {"truncated", [&](auto& z, auto& f) { zip_p(z, f), cut(z, 0.6); }, kSenha,
       static_cast<int>(ZipResult::not_a_zip)},
      {"not a ZIP", [](auto& z, auto&) { write_file(z, "MZ this is an executable, not an archive"); }, kSenha,
       static_cast<int>(ZipResult::not_a_zip)},
      {"missing", [](auto&, auto&) {}, kSenha, static_cast<int>(ZipResult::cannot_open)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unpacking u;
    c.make(u.t.folder / "pacote.zip", u.files);
    auto before = tree(u.t.folder.path());
    auto archive = u.archive(c.password);
    EXPECT_FALSE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
    if (archive.last_result() != c.or_result) {
      EXPECT_EQ(archive.last_result(), c.result);
    }
    EXPECT_EQ(u.status, std::vector<std::string>{
                            lit("Ocorreu um erro na descompactação dos dados. Entre em contato com seu revendedor.")});
    // Entries written before the failure may stay in TEMP, complete; no partial or temporary file does.
    for (const auto& [name, bytes] : files_in(u.temp)) EXPECT_EQ(bytes, u.files.at(name)) << name;
    for (const auto& p : tree(u.t.folder.path()))
      if (p.rfind("TEMP/", 0) != 0) {
        EXPECT_TRUE(std::find(before.begin(), before.end(), p) != before.end()) << p;
      }
  }
}

// Every key strength and password length the key derivation meets, from both kinds of writer:
// libzip stores the CRC as well (the format's first version), 7-Zip leaves it empty (the second).
TEST(Descompacta, AesPackagesOfEveryStrengthUnpackAndRefuseAWrongPassword) {
  const std::string long_password(70, 'K');  // longer than a hash block: the key is hashed first
  const std::string block_password(64, 'B');  // exactly a block: used as it is
  struct Case {
    const char* name;
    std::string password;
    std::string seven_method;  // empty: libzip with `method`
    zip_uint16_t method = ZIP_EM_AES_256;
  };
  const Case cases[] = {
      {"libzip AES-128", kSenha, "", ZIP_EM_AES_128},
      {"libzip AES-192", kSenha, "", ZIP_EM_AES_192},
      {"libzip AES-256, a password of a whole hash block", block_password, "", ZIP_EM_AES_256},
      {"7-Zip AES-128", kSenha, "AES128"},
      {"7-Zip AES-256, a password longer than a hash block", long_password, "AES256"},
      {"7-Zip AES-256, a one-letter password", "x", "AES256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unpacking u;
    if (c.seven_method.empty()) {
      std::vector<RawEntry> entries;
      for (const auto& [name, bytes] : u.files) entries.push_back({name, bytes});
      ASSERT_TRUE(write_libzip(u.t.folder / "pacote.zip", entries, c.password.c_str(), c.method));
    } else {
      ASSERT_EQ(run("cd " + quoted(u.t.folder / "src") + " && 7z a -tzip -mem=" + c.seven_method + " -p" +
                    c.password + " ../pacote.zip . >/dev/null")
                    .first,
                0);
    }
    auto wrong = u.archive(c.password + "!");
    EXPECT_FALSE(wrong.descompacta(false, "..\\pacote.zip", "*.*"));
    EXPECT_EQ(wrong.last_result(), static_cast<int>(ZipResult::wrong_password));
    EXPECT_TRUE(tree(u.temp).empty());
    auto archive = u.archive(c.password);
    EXPECT_TRUE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
    EXPECT_TRUE(same_files(files_in(u.temp), u.files));
  }
}

// An AES entry of the first version whose data authenticates but whose stored CRC is not the
// data's is refused, as libzip refuses it.
TEST(Descompacta, AesEntryWhoseStoredCrcDiffersIsRefused) {
  Unpacking u;
  fs::path zip = u.t.folder / "pacote.zip";
  ASSERT_TRUE(write_libzip(zip, {{"RELAT.FRX", u.files.at("RELAT.FRX")}}, kSenha));
  auto bytes = read_file(zip);
  for (std::size_t i = 0; i + 20 <= bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04") == 0) bytes[i + 14] ^= 1;
    if (bytes.compare(i, 4, "PK\x01\x02") == 0) bytes[i + 16] ^= 1;
  }
  write_file(zip, bytes);
  auto archive = u.archive();
  EXPECT_FALSE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
  EXPECT_EQ(archive.last_result(), static_cast<int>(ZipResult::damaged));
  EXPECT_TRUE(tree(u.temp).empty());
}

// Patches the plain size that the local and central headers give every entry.
void declare_plain_size(const fs::path& zip, std::int64_t change) {
  auto bytes = read_file(zip);
  auto patch = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    v = static_cast<std::uint32_t>(static_cast<std::int64_t>(v) + change);
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(v >> (8 * b));
  };
  for (std::size_t i = 0; i + 30 <= bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04") == 0) patch(i + 22);
    if (bytes.compare(i, 4, "PK\x01\x02") == 0) patch(i + 24);
  }
  write_file(zip, bytes);
}

// An encrypted deflated entry whose headers state a plain size other than what its data
// inflates to is refused and leaves nothing, whether it is inflated whole or streamed.
TEST(Descompacta, EntryWhoseDeclaredSizeIsNotItsDataIsRefused) {
  struct Case {
    const char* name;
    std::string command;  // run in the source folder
    std::int64_t change;
  };
  const std::string seven = std::string("7z a -tzip -mem=AES256 -p") + kSenha + " ../pacote.zip . >/dev/null";
  const std::string zip = std::string("zip -q -P ") + kSenha + " ../pacote.zip *";
  const Case cases[] = {
      {"7-Zip AES, declared one byte short", seven, -1},
      {"7-Zip AES, declared one byte long", seven, 1},
      {"traditional, declared a block short", zip, -4096},
      {"traditional, declared one byte long", zip, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unpacking u;
    const fs::path src = u.t.folder / "src";
    fs::remove_all(src);
    write_files(src, {{"RELAT.FRX", u.files.at("RELAT.FRX")}});
    ASSERT_EQ(run("cd " + quoted(src) + " && " + c.command).first, 0);
    declare_plain_size(u.t.folder / "pacote.zip", c.change);
    auto archive = u.archive();
    EXPECT_FALSE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
    EXPECT_EQ(archive.last_result(), static_cast<int>(ZipResult::damaged));
    EXPECT_TRUE(tree(u.temp).empty());
  }
}

// An entry past the size that is inflated in one call streams through zlib and unpacks the same.
TEST(Descompacta, EntriesTooBigToInflateWholeStream) {
  Unpacking u;
  const fs::path src = u.t.folder / "src";
  fs::remove_all(src);
  const Files big{{"GRANDE.DBF", table_bytes((16 << 20) + 4096, 9)}, {"RELAT.FRX", u.files.at("RELAT.FRX")}};
  write_files(src, big);
  for (const std::string& command : {std::string("7z a -tzip -mx=1 -mem=AES256 -p") + kSenha + " ../pacote.zip . >/dev/null",
                                    std::string("zip -q -1 -P ") + kSenha + " ../pacote.zip *"}) {
    SCOPED_TRACE(command);
    fs::remove(u.t.folder / "pacote.zip");
    for (const auto& [name, bytes] : files_in(u.temp)) fs::remove(u.temp / name);
    ASSERT_EQ(run("cd " + quoted(src) + " && " + command).first, 0);
    auto archive = u.archive();
    EXPECT_TRUE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
    EXPECT_TRUE(same_files(files_in(u.temp), big));
  }
}

TEST(Descompacta, HostileEntriesAreSkippedAndReported) {
  Unpacking u;
  fs::create_directories(u.t.folder / "TEMP" / "sub");
  const std::vector<RawEntry> entries = {
      {"..\\x", "up"}, {"../y", "up"}, {"/etc/x", "abs"}, {"C:\\x", "drive"}, {"C:x", "drive"},
      {"sub/x", "folder"}, {"sub\\x", "folder"}, {"lnk", "../../fora", true}, {"RELAT\nFALSO.FRX", "line"},
      {"A\x1b[2J.TXT", "escape"}, {"OK.TXT", "fine"}};
  ASSERT_TRUE(write_libzip(u.t.folder / "pacote.zip", entries, kSenha));
  auto before = tree(u.t.folder.path());
  auto archive = u.archive();
  EXPECT_TRUE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
  EXPECT_TRUE(same_files(files_in(u.temp), Files{{"OK.TXT", "fine"}}));
  auto after = tree(u.t.folder.path());
  after.erase(std::find(after.begin(), after.end(), "TEMP/OK.TXT"));
  EXPECT_EQ(after, before);
  EXPECT_EQ(archive.skipped().size(), entries.size() - 1);
  std::string notice;
  for (const auto& e : u.t.ui().transcript())
    if (e.kind == platform::ui::UiEvent::Kind::Notice) notice += e.text;
  EXPECT_NE(notice.find("sub/x"), std::string::npos) << notice;
  // Control characters are shown escaped: the notice stays one line and drives no terminal.
  EXPECT_NE(notice.find("RELAT\\x0AFALSO.FRX"), std::string::npos) << notice;
  EXPECT_TRUE(std::none_of(notice.begin(), notice.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
}

// Entries with accents land under UTF-8 names, the host's; one that replaces a file already there
// under another spelling keeps that file's name.
TEST(Descompacta, AccentedEntriesAreWrittenWithUtf8Names) {
  Unpacking u;
  write_file(u.temp / "Ação.txt", "antigo");
  const std::vector<RawEntry> entries = {{"RELATÓRIO.FRX", "relatorio"}, {"AÇÃO.TXT", "novo"}};
  ASSERT_TRUE(write_libzip(u.t.folder / "pacote.zip", entries, kSenha));
  auto archive = u.archive();
  EXPECT_TRUE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
  EXPECT_TRUE(same_files(files_in(u.temp), Files{{"RELATÓRIO.FRX", "relatorio"}, {"Ação.txt", "novo"}}));
}

TEST(Descompacta, StopsBeforeWritingPastTheFreeSpace) {
  Unpacking u;
  std::vector<RawEntry> entries;
  for (const auto& [name, bytes] : u.files) entries.push_back({name, bytes});
  ASSERT_TRUE(write_libzip(u.t.folder / "pacote.zip", entries, kSenha));
  ZipControl control(u.t.session);
  control.ZipFilename = "..\\pacote.zip";
  control.FilesToProcess = "*.*";
  control.Password = kSenha;
  control.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1 << 20); };
  EXPECT_EQ(control.Extract(0), static_cast<int>(ZipResult::disk_full));
  EXPECT_TRUE(tree(u.temp).empty());
}

TEST(Descompacta, ByteShareReachesOneHundredInOrder) {
  Unpacking u;
  ASSERT_EQ(run("cd " + quoted(u.t.folder / "src") + " && zip -q -P " + kSenha + " ../pacote.zip *").first, 0);
  u.t.session.settings().set("versao", "nucleosZip", "3");
  auto archive = u.archive();
  ASSERT_TRUE(archive.descompacta(false, "..\\pacote.zip", "*.*"));
  std::vector<double> bars;
  for (const auto& e : u.t.ui().transcript())
    if (e.kind == platform::ui::UiEvent::Kind::Progress) bars.push_back(e.filled);
  ASSERT_GE(bars.size(), 2u);
  EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
  EXPECT_EQ(bars.front(), 0);
  EXPECT_EQ(bars.back(), 100);
  EXPECT_EQ(u.t.ui().transcript().back().kind, platform::ui::UiEvent::Kind::ProgressClose);

  ZipControl control(u.t.session);
  control.ZipFilename = "..\\pacote.zip";
  control.Password = kSenha;
  control.Threads = 3;
  std::vector<int> shares;
  control.GlobalStatus = [&](const ZipGlobalStatus& s) { shares.push_back(s.byte_completion); };
  ASSERT_EQ(control.Extract(0), 0);
  ASSERT_FALSE(shares.empty());
  EXPECT_TRUE(std::adjacent_find(shares.begin(), shares.end(), std::greater_equal<>()) == shares.end());
  EXPECT_EQ(shares.back(), 100);
}

TEST(Descompacta, MultiDiskAsksForTheLastDiskUnlessItIsIn) {
  struct Case {
    bool versao_on_disk;
    platform::ui::Answer answer;
    bool asked, ok;
  };
  const Case cases[] = {{true, platform::ui::Answer::Cancel, false, true},
                        {false, platform::ui::Answer::Ok, true, true},
                        {false, platform::ui::Answer::Cancel, true, false}};
  for (const auto& c : cases) {
    Unpacking u;
    fs::path floppy = u.t.folder / "floppy";
    ASSERT_EQ(run("cd " + quoted(u.t.folder / "src") + " && zip -q -P " + kSenha + " ../floppy.zip *").first, 0);
    fs::create_directories(floppy);
    fs::rename(u.t.folder / "floppy.zip", floppy / "V_ESCRITORIO.ZIP");
    if (c.versao_on_disk) write_file(floppy / "VERSAO.EXE", "MZ");
    u.t.session.paths().map_drive('A', floppy);
    u.t.ui().answer(c.answer);
    auto archive = u.archive();
    EXPECT_EQ(archive.descompacta(true, "A:\\V_Escritorio.zip", "*.*"), c.ok);
    auto boxes = u.t.ui().boxes();
    EXPECT_EQ(boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(boxes[0].text, lit("Insira o último disco."));
      EXPECT_EQ(boxes[0].icon, platform::ui::Icon::Exclamation);
      EXPECT_EQ(boxes[0].buttons, platform::ui::Buttons::OkCancel);
    }
    EXPECT_EQ(files_in(u.temp).size(), c.ok ? u.files.size() : 0u);
  }
}

// A package written across several disks by Info-ZIP ("zip -s"): with every part beside the last
// one it unpacks at once; from floppies (drive A:) it asks for the last disk and then for each
// other disk, which the person inserts as the prompt is shown. A cancel stops it.
TEST(Descompacta, SplitPackagesUnpackWithTheirDiskPrompts) {
  struct Case {
    const char* what;
    bool floppy;
    int cancel_at;  // the disk whose prompt is cancelled; 0: none
  };
  using platform::ui::Answer;
  const Case cases[] = {{"parts on the hard disk", false, 0}, {"floppies", true, 0}, {"cancelled at disk #2", true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Unpacking u;
    const fs::path made = u.t.folder / "feito";
    fs::create_directories(made);
    // Some 600 kB once packed, in parts of 200 kB: .z01, .z02, ... and the last, .zip.
    ASSERT_EQ(run("cd " + quoted(u.t.folder / "src") + " && zip -q -s 200k -P " + kSenha + " " +
                  quoted(made / "V_ESCRITORIO.zip") + " *")
                  .first,
              0);
    std::vector<fs::path> parts;
    for (const auto& e : fs::directory_iterator(made)) parts.push_back(e.path());
    std::sort(parts.begin(), parts.end());
    ASSERT_GE(parts.size(), 3u);
    ASSERT_EQ(parts.back().extension(), ".zip");
    std::vector<std::string> expected_prompts;
    std::vector<Answer> answers;
    if (c.floppy) {
      expected_prompts.push_back("Insira o último disco.");
      answers.push_back(Answer::Ok);
      for (std::size_t disk = 1; disk < parts.size() && (c.cancel_at == 0 || disk <= std::size_t(c.cancel_at)); ++disk) {
        expected_prompts.push_back("Insira disco #" + std::to_string(disk));
        answers.push_back(disk == std::size_t(c.cancel_at) ? Answer::Cancel : Answer::Ok);
      }
    }
    const bool ok = c.cancel_at == 0;

    const fs::path drive = u.t.folder / "drive";
    fs::create_directories(drive);
    if (!c.floppy) {
      for (const auto& p : parts) fs::copy_file(p, drive / p.filename());
    } else {
      // The disk in the drive is the last one; each prompt for disk #n finds disk n put in.
      fs::copy_file(parts.back(), drive / parts.back().filename());
      u.t.ui().on_box = [&](const platform::ui::MessageBox& box) {
        for (std::size_t disk = 1; disk < parts.size(); ++disk)
          if (box.text == "Insira disco #" + std::to_string(disk)) {
            for (const auto& e : fs::directory_iterator(drive)) fs::remove(e.path());
            fs::copy_file(parts[disk - 1], drive / parts[disk - 1].filename());
          }
      };
    }
    u.t.session.paths().map_drive('A', drive);
    for (auto a : answers) u.t.ui().answer(a);
    auto archive = u.archive();
    EXPECT_EQ(archive.descompacta(c.floppy, "A:\\V_ESCRITORIO.zip", "*.*"), ok);
    std::vector<std::string> prompts;
    for (const auto& box : u.t.ui().boxes()) prompts.push_back(platform::text::to_utf8(box.text));
    EXPECT_EQ(prompts, expected_prompts);
    if (ok) {
      EXPECT_EQ(files_in(u.temp), u.files);
    } else {
      for (const auto& [name, _] : files_in(u.temp)) EXPECT_TRUE(u.files.count(name)) << name;
    }
  }
}

}  // namespace
}  // namespace keldora::updater
