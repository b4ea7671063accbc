// An update with [versao] chavePublica set installs only a package whose signature verifies, and
// refuses every other before anything is unpacked or changed; every update, signed or not, leaves
// its journal in ATUALIZACAO.LOG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>

#include "platform/text/text.h"
#include "archive_service.h"
#include "store.h"
#include "updater/journal/journal.h"
#include "updater/signature/package_signature.h"

namespace keldora::testing {
namespace {

using platform::text::lit;
namespace journal = updater::journal;

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Every file and folder under `root` with its content, leaving out the two files a refused run
// may write: the journal and the in-use marker.
std::map<std::string, std::string> everything(const fs::path& root) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).string();
    if (name == "DADOS/ATUALIZACAO.LOG" || name == "DADOS/sistemaEmUso") continue;
    all[name] = e.is_regular_file() ? read_file(e.path()) : "<pasta>";
  }
  return all;
}

// The SHA-256 the coreutils tool gives, the oracle of the journal's digests.
std::string sha256sum(const fs::path& file) {
  std::string out;
  if (std::FILE* p = ::popen(("sha256sum " + q(file)).c_str(), "r")) {
    char buffer[128] = {};
    if (std::fgets(buffer, sizeof buffer, p)) out = std::string(buffer).substr(0, 64);
    ::pclose(p);
  }
  return out;
}

struct VendorKeys {
  ScratchFolder folder;
  fs::path priv = folder / "fornecedor.pem", pub = folder / "fornecedor_pub.pem";
  fs::path other_pub = folder / "outro_pub.pem";
  VendorKeys() {
    EXPECT_EQ(sh("openssl genpkey -algorithm ed25519 -out " + q(priv)), 0);
    EXPECT_EQ(sh("openssl pkey -in " + q(priv) + " -pubout -out " + q(pub)), 0);
    EXPECT_EQ(sh("openssl genpkey -algorithm ed25519 -out " + q(folder / "outro.pem")), 0);
    EXPECT_EQ(sh("openssl pkey -in " + q(folder / "outro.pem") + " -pubout -out " + q(other_pub)), 0);
  }
};

const std::map<std::string, std::string> kPackage = {{"Escritorio.exe", "escritorio novo"}, {"RELNOVO.FRX", "novo"}};

TEST(SignedPackages, EveryBadSignatureIsRefusedBeforeAnythingChanges) {
  VendorKeys keys;
  struct Case {
    const char* what;
    std::function<void(Store&)> spoil;  // after the package was signed by the vendor
    std::string message;                // how the refusal begins
  };
  const std::vector<Case> cases = {
      {"no signature", [](Store& s) { fs::remove(s.loja / "V_Escritorio.zip.sig"); },
       lit("Assinatura do pacote não localizada \"C:\\LOJA\\V_Escritorio.zip.sig\".")},
      {"one byte of the package changed",
       [](Store& s) {
         std::string zip = read_file(s.loja / "V_Escritorio.zip");
         zip[zip.size() / 2] ^= 0x01;
         write_file(s.loja / "V_Escritorio.zip", zip);
       },
       lit("A assinatura \"C:\\LOJA\\V_Escritorio.zip.sig\" não confere com o pacote \"C:\\LOJA\\V_Escritorio.zip\"")},
      {"the signature of another package",
       [&keys](Store& s) {
         write_file(s.t->folder / "outro.zip", "outro pacote");
         ASSERT_TRUE(updater::signature::sign(s.t->folder / "outro.zip", keys.priv));
         fs::copy_file(s.t->folder / "outro.zip.sig", s.loja / "V_Escritorio.zip.sig", fs::copy_options::overwrite_existing);
       },
       lit("A assinatura \"C:\\LOJA\\V_Escritorio.zip.sig\" não confere")},
      {"a damaged signature file", [](Store& s) { write_file(s.loja / "V_Escritorio.zip.sig", "assinatura"); },
       lit("Assinatura do pacote danificada \"C:\\LOJA\\V_Escritorio.zip.sig\".")},
      {"the signature of another key",
       [&keys](Store& s) {
         // The settings name the other vendor's key: the signature is not of that key.
         s.t->session.settings().set("versao", "chavePublica", keys.other_pub.string());
       },
       lit("A assinatura \"C:\\LOJA\\V_Escritorio.zip.sig\" não confere")},
      {"a public key that is no key",
       [&keys](Store& s) { s.t->session.settings().set("versao", "chavePublica", keys.priv.string()); },
       lit("Chave pública ilegível ou que não é Ed25519 em PEM ([versao] chavePublica)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s("chavePublica = " + keys.pub.string() + "\n");
    s.package(kPackage);
    ASSERT_EQ(sh("openssl pkeyutl -sign -rawin -inkey " + q(keys.priv) + " -in " + q(s.loja / "V_Escritorio.zip") +
                 " -out " + q(s.loja / "V_Escritorio.zip.sig")),
              0);
    c.spoil(s);
    const auto before = everything(s.c);
    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.statuses.back(), lit("Erro encontrado."));
    auto messages = s.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with(c.message)) << utf8(messages[0]);
    EXPECT_TRUE(messages[0].ends_with(lit(" O pacote não foi instalado."))) << utf8(messages[0]);
    EXPECT_EQ(everything(s.c), before);  // not even TEMP was made
    auto entries = journal::read(s.dados / "ATUALIZACAO.LOG");
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[2].event, "assinatura");
    EXPECT_EQ(entries[2].field(0), "recusada");
    EXPECT_EQ(entries[2].field(1), messages[0]);
  }
}

TEST(SignedPackages, ASignedPackageInstallsAndItsSignatureGoesWithIt) {
  VendorKeys keys;
  Store s("chavePublica = " + keys.pub.string() + "\n");
  s.package(kPackage);
  ASSERT_TRUE(updater::signature::sign(s.loja / "V_Escritorio.zip", keys.priv));
  EXPECT_TRUE(s.run());
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
  EXPECT_FALSE(fs::exists(s.loja / "V_Escritorio.zip"));
  EXPECT_FALSE(fs::exists(s.loja / "V_Escritorio.zip.sig"));
  auto entries = journal::read(s.dados / "ATUALIZACAO.LOG");
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[2].event, "assinatura");
  EXPECT_EQ(entries[2].field(0), "verificada");
}

// Another program writes the package while it is unpacked: the bytes unpacked may not be the
// bytes verified.
class WrittenWhileUnpacked : public TestArchive {
 public:
  explicit WrittenWhileUnpacked(fs::path package) : package_(std::move(package)) {}
  bool descompacta(updater::FORMVERSAO& form, bool multidisk, std::string_view archive, std::string_view selection) override {
    write_file(package_, read_file(package_));  // the same bytes, written again
    return TestArchive::descompacta(form, multidisk, archive, selection);
  }

 private:
  fs::path package_;
};

TEST(SignedPackages, APackageWrittenAfterItsCheckIsNotInstalled) {
  VendorKeys keys;
  Store s("chavePublica = " + keys.pub.string() + "\n");
  s.package(kPackage);
  ASSERT_TRUE(updater::signature::sign(s.loja / "V_Escritorio.zip", keys.priv));
  WrittenWhileUnpacked archive(s.loja / "V_Escritorio.zip");
  s.archive = &archive;
  EXPECT_FALSE(s.run());
  EXPECT_EQ(s.messages().back(),
            lit("O pacote \"C:\\LOJA\\V_Escritorio.zip\" mudou depois de verificada a assinatura. O pacote não foi instalado."));
  EXPECT_EQ(s.statuses.back(), lit("Erro encontrado."));
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio antigo");
  EXPECT_TRUE(fs::is_empty(s.dados / "TEMP"));
}

TEST(SignedPackages, WithoutTheSettingASignatureIsNeitherNeededNorTouched) {
  Store s;
  s.package(kPackage);
  write_file(s.loja / "V_Escritorio.zip.sig", "qualquer coisa");
  EXPECT_TRUE(s.run());
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
  EXPECT_EQ(read_file(s.loja / "V_Escritorio.zip.sig"), "qualquer coisa");
  for (const auto& e : journal::read(s.dados / "ATUALIZACAO.LOG")) EXPECT_NE(e.event, "assinatura");
}

TEST(UpdateJournal, RecordsWhatEachUpdateDidAndAppendsWhole) {
  Store s;
  Store::put(s.dados, {{"CADPRO.DBF", "tabela"}, {"RELCAIXA_PADRAO.FRX", "caixa antigo"}});
  s.package({{"Escritorio.exe", "escritorio novo"}, {"RELCAIXA_PADRAO.FRX", "caixa novo"}, {"logo.jpg", "jpg"}});
  const fs::path zip = s.loja / "V_Escritorio.zip";
  const std::string package_sha = sha256sum(zip), package_size = std::to_string(fs::file_size(zip));
  const std::string old_sha = sha256sum(s.loja / "Escritorio.exe");
  // A journal left by an earlier program whose last line a crash cut short.
  write_file(s.dados / "ATUALIZACAO.LOG", "21/12/2026 10:00:00\tinicio\tatualizacao\r\n21/12/2026 10:00:01\tpac");

  ASSERT_TRUE(s.run());  // update mode: with the data backup
  const std::string first = read_file(s.dados / "ATUALIZACAO.LOG");
  ASSERT_TRUE(first.starts_with("21/12/2026 10:00:00\tinicio\tatualizacao\r\n21/12/2026 10:00:01\tpac\n"));
  auto entries = journal::read(s.dados / "ATUALIZACAO.LOG");
  // The cut line and the block it belonged to come first; this run's block follows.
  ASSERT_GE(entries.size(), 2u);
  entries.erase(entries.begin(), entries.begin() + 1);
  std::vector<std::string> events;
  for (const auto& e : entries) events.push_back(e.event);
  auto find = [&](const std::string& event) {
    for (const auto& e : entries)
      if (e.event == event) return e;
    ADD_FAILURE() << "no " << event;
    return journal::Entry{};
  };
  EXPECT_EQ(events.front(), "inicio");
  EXPECT_EQ(find("inicio").field(0), "atualizacao");
  EXPECT_EQ(events.back(), "fim");
  EXPECT_EQ(find("pacote").fields, (std::vector<std::string>{"C:\\LOJA\\V_Escritorio.zip", package_size, package_sha}));
  const auto copia = find("copia");
  EXPECT_TRUE(copia.field(0).starts_with("C:\\WINDOWS\\V") && copia.field(0).ends_with(".WMF")) << copia.field(0);
  EXPECT_TRUE(fs::exists(s.windows / copia.field(0).substr(11)));
  EXPECT_EQ(find("executavel").fields,
            (std::vector<std::string>{"C:\\LOJA\\Escritorio.EXE", old_sha, sha256sum(s.loja / "Escritorio.exe")}));
  EXPECT_EQ(old_sha, sha256sum(s.loja / "Escritorio.OLD"));
  std::map<std::string, std::string> folders;
  for (const auto& e : entries)
    if (e.event == "pasta") folders[e.field(0)] = e.field(1) + "/" + e.field(2);
  // The data folder got the _PADRAO report, the picture and ATUALIZACAO.TXT; the installation
  // folder the executable and its .OLD, less the package.
  EXPECT_EQ(folders["C:\\DADOS\\"], "3/0");
  EXPECT_EQ(folders["C:\\DADOS\\RELATORIO\\"], "1/0");
  EXPECT_EQ(folders["C:\\DADOS\\RelatorioAnterior\\"], "1/0");
  EXPECT_EQ(folders["C:\\LOJA\\"], "2/1");
  EXPECT_EQ(folders["C:\\WINDOWS\\"], "");  // the backup's folder is not watched
  EXPECT_EQ(find("resultado").fields, (std::vector<std::string>{"sucesso", lit("Fim da atualização.")}));
  for (const auto& e : entries) EXPECT_EQ(e.when.size(), 19u) << e.when;

  // The next run finds no package: its refusal is appended after the first run's block.
  EXPECT_FALSE(s.run());
  const std::string second = read_file(s.dados / "ATUALIZACAO.LOG");
  ASSERT_TRUE(second.starts_with(first));
  auto added = journal::read(s.dados / "ATUALIZACAO.LOG");
  added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(entries.size() + 1));
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0].event, "inicio");
  EXPECT_EQ(added[1].fields, (std::vector<std::string>{"falha", lit("Erro encontrado.")}));
  EXPECT_EQ(added[2].event, "fim");
}

}  // namespace
}  // namespace keldora::testing
