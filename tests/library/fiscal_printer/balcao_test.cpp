// Store-front detection and the one-time move of the fiscal-printer files, on a drive C that is a
// scratch folder.
#include <gtest/gtest.h>

#include "library/fiscal_printer/balcao.h"
#include "library/registry/register.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

using platform::Value;

// The host's system object: whether the program runs as the consumer e-invoice store front.
struct Sistema : platform::Object {
  bool nfce;
  explicit Sistema(bool n) : nfce(n) {}
  std::string class_name() const override { return "f_sistema"; }
  std::optional<Value> call(platform::Session&, std::string_view method, platform::Arguments& a) override {
    if (method != "getBalcaoNFCe") return std::nullopt;
    // True only when the program is that store front and the caller also passes true as the first
    // argument.
    return Value(nfce && a.logical(0));
  }
};

// Test session whose drive C is its own scratch folder, so the files a test creates are the ones
// the routines find at the root of C.
struct Computador : TestSession {
  Computador() {
    session.paths().map_drive('C', folder.path());
    library::register_library(session);
  }
  // Puts a system object in the public variable poSistema. Calling it again replaces the object,
  // which lets a test switch the store front on and off within one session.
  void sistema(bool nfce) {
    session.variables().declare_public("poSistema");
    session.variables().assign("poSistema", Value(platform::ObjectRef(std::make_shared<Sistema>(nfce))));
  }
};

TEST(Balcao, ByTheTracesOfAStoreFront) {
  // A program counts one folder below the root, but not two levels down nor in a folder whose name
  // has an extension. The developer marker wins over a program that would otherwise count.
  struct Case {
    const char* caso;
    std::vector<const char*> files;  // made under drive C
    bool expected;
  } cases[] = {
      {"nothing", {}, false},
      {"saved serial", {"KeldoraECF/SERIEECF.MEM"}, true},
      {"store front program", {"CAIXA/Balcao.exe"}, true},
      {"older store front only", {"LOJA/LegadoBalcao.exe"}, true},
      {"in a folder with an extension", {"LOJA.OLD/Balcao.exe"}, false},
      {"two levels down", {"LOJA/X/Balcao.exe"}, false},
      {"developer marker", {"desenvolvedorDesenvolvedor", "CAIXA/Balcao.exe"}, false},
  };
  for (const auto& c : cases) {
    // A new session for each case, because the first answer is kept for the whole run and would
    // hide the later ones.
    Computador t;
    for (const char* f : c.files) {
      fs::create_directories((t.folder / f).parent_path());
      write_file(t.folder / f, "x");
    }
    EXPECT_EQ(library::BALCAO(t.session), c.expected) << c.caso;
    // Must agree with BALCAO in each case.
    EXPECT_EQ(library::NOVALEGISLACAOECF(t.session), c.expected) << c.caso;
  }
}

TEST(Balcao, TheFirstAnswerLastsTheRunButNotOnTheConsumerInvoiceStoreFront) {
  Computador t;
  write_file(t.folder / "Balcao.exe", "x");
  fs::create_directories(t.folder / "CAIXA");
  write_file(t.folder / "CAIXA" / "Balcao.exe", "x");
  EXPECT_TRUE(library::BALCAO(t.session));
  fs::remove_all(t.folder / "CAIXA");
  // The folder is gone, so a true answer can only be the one kept from the first call.
  EXPECT_TRUE(library::BALCAO(t.session));  // not looked for again
  t.sistema(true);
  // The system object is asked before the kept answer is used, so the result turns false without
  // losing that answer; it comes back once the object says otherwise.
  EXPECT_FALSE(library::BALCAO(t.session));
  t.sistema(false);
  EXPECT_TRUE(library::BALCAO(t.session));

  Computador nfce;
  nfce.sistema(true);
  fs::create_directories(nfce.folder / "CAIXA");
  write_file(nfce.folder / "CAIXA" / "Balcao.exe", "x");
  EXPECT_FALSE(library::BALCAO(nfce.session));
  // The variable that holds the kept answer was not even created: on this store front the search
  // is not started.
  EXPECT_FALSE(nfce.session.variables().exists("_pBalcaoValida"));  // not worked out there
}

TEST(ConverteEcf, MovesTheFilesOnceAndLosesNone) {
  Computador t;
  // Each file holds its own name as content, so reading it at the destination shows which file
  // arrived there.
  for (const char* f : {"serieECF.mem", "SERIALECF.MEM", "Chave.mem", "UltimoCupom.mem", "tabela_tef.mem",
                        "trfPendente01.001", "trfPendente02.001", "venda.tef", "leitura.ecf", "outro.txt"})
    write_file(t.folder / f, f);
  library::converteECFParaKeldora(t.session);
  const fs::path pasta = t.folder / "KeldoraECF";
  for (const char* f : {"serieECF.mem", "serialECF.mem", "Chave.mem", "UltimoCupom.mem"}) {
    EXPECT_TRUE(fs::exists(pasta / f) || fs::exists(pasta / "SERIALECF.MEM")) << f;
  }
  EXPECT_EQ(read_file(pasta / "serieECF.mem"), "serieECF.mem");
  // The card-payment, pending and reading files go one level deeper, into Tef, and must be gone
  // from the root: they are moved, not copied.
  for (const char* f : {"tabela_tef.mem", "trfPendente01.001", "trfPendente02.001", "venda.tef", "leitura.ecf"}) {
    EXPECT_EQ(read_file(pasta / "Tef" / f), f) << f;
    EXPECT_FALSE(fs::exists(t.folder / f)) << f;
  }
  // A file that matches none of the known names is left alone.
  EXPECT_TRUE(fs::exists(t.folder / "outro.txt"));
  EXPECT_FALSE(fs::exists(t.folder / "serieECF.mem"));

  // Done once: with the folder there, a new file at the root stays where it is.
  write_file(t.folder / "serieECF.mem", "novo");
  // The existing KeldoraECF folder is the sign that the move was done. The second call must
  // neither take the new file nor overwrite the one moved earlier.
  library::converteECFParaKeldora(t.session);
  EXPECT_EQ(read_file(t.folder / "serieECF.mem"), "novo");
  EXPECT_EQ(read_file(pasta / "serieECF.mem"), "serieECF.mem");
}

}  // namespace
}  // namespace keldora::testing
