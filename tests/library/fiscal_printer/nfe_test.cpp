// The company's e-invoice layout version and its structure object: the parameter classes are the
// program's own (stand-ins defined by the test), the structure classes come from real class
// libraries installed in the folder "biblioteca".
#include "library/fiscal_printer/nfe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "framework/base/f_pravix.h"
#include "helpers/run_program.h"
#include "library/registry/register.h"
#include "platform/expr/expr.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

namespace fs = std::filesystem;
using platform::Arguments;
using platform::ObjectRef;
using platform::Session;
using platform::Value;
using platform::text::lit;

// The host's company: its two e-invoice service flags and the state code of a company.
struct Empresa : platform::Object {
  // Tests change these through the shared pointer after the object is already inside poSistema,
  // and the routines see the new values at their next call.
  bool mid = false, midE = false;
  std::string class_name() const override { return "f_empresa"; }
  // The state depends on the company code received: "35" for "001" and "41" for anything else, so
  // a "35" further on proves that the right code was passed. An unknown method gives nullopt,
  // meaning not handled here.
  std::optional<Value> call(Session&, std::string_view method, Arguments& a) override {
    if (method == "getUtilizaMid") return Value(mid);
    if (method == "getUtilizaMidE") return Value(midE);
    if (method == "retornaCodigoUf") return Value(a.text(0) == "001" ? "35" : "41");
    return std::nullopt;
  }
};

// What the parameter objects were given, and the version each class has saved.
struct Parametros {
  // Also decides which classes can be created: the factories in Loja::versoes refuse a name that
  // has no entry.
  std::map<std::string, std::string> versoes;  // class -> saved version text
  bool restaura = true;                        // false: restauraMem fails
  // The last values received by any parameter object, kept here because the routines create the
  // objects themselves and a test never holds one.
  std::string uf, empresa;
};

// Plays all three parameter classes, told apart by the name in classe. It borrows the Parametros
// without owning it, so the Loja that holds it must outlive the object.
struct Parametro : platform::Object {
  std::string classe;
  Parametros* p;
  Parametro(std::string c, Parametros* ps) : classe(std::move(c)), p(ps) {}
  std::string class_name() const override { return classe; }
  std::optional<Value> call(Session&, std::string_view method, Arguments& a) override {
    // The comma operator stores the text first and then returns true.
    if (method == "setUfCodigo") return p->uf = a.text(0), Value(true);
    if (method == "setEmpresa") return p->empresa = a.text(0), Value(true);
    if (method == "restauraMem") {
      // A C++ exception, not an error value: the version routines have to catch it and answer
      // false.
      if (!p->restaura) throw std::runtime_error("arquivo de parâmetros ilegível");
      return Value(true);
    }
    // at() throws for a class without an entry; the factory prevents that by creating objects only
    // for listed classes.
    if (method == "getVersaoNFe") return Value(p->versoes.at(classe));
    return std::nullopt;
  }
};

struct Loja : TestSession {
  std::shared_ptr<Empresa> empresa = std::make_shared<Empresa>();
  Parametros parametros;
  Loja() {
    library::register_library(session);
    auto sistema = std::make_shared<platform::DynamicObject>("f_sistema");
    // The company is reached as a property of the system object, the same shared object as the
    // empresa field.
    sistema->add("empresa", Value(ObjectRef(empresa)));
    session.variables().declare_public("poSistema");
    session.variables().assign("poSistema", Value(ObjectRef(sistema)));
    session.variables().declare_public("pEmpresa");
    session.variables().assign("pEmpresa", Value("001"));
  }
  // The program's parameter classes, each saved with its version ("" leaves the class out).
  void versoes(const char* base, const char* mid, const char* midE) {
    // Class definitions from an earlier call stay in the session, but clearing the map makes their
    // factories return null until a version is given again.
    parametros.versoes.clear();
    const std::pair<const char*, const char*> classes[] = {{"f_nfeMOParametroGerenciador", base},
                                                           {"f_nfeMOParametroGerenciadorMid", mid},
                                                           {"f_nfeMOParametroGerenciadorMidE", midE}};
    for (auto [classe, versao] : classes) {
      if (!*versao) continue;
      parametros.versoes[classe] = versao;
      std::string nome = classe;
      // The name is copied into the factory because the local string ends with each turn of the
      // loop. The versions are read through this, so an object sees the map as it is when the
      // object is created.
      session.classes().define(nome, [this, nome](Session&) -> ObjectRef {
        if (!parametros.versoes.count(nome)) return nullptr;
        return std::make_shared<Parametro>(nome, &parametros);
      });
    }
  }
  // The name under which the file is installed is what the routine looks for, so a single real
  // library can serve as any layout's library.
  void install(const fs::path& from, const std::string& as) {
    fs::create_directories(folder.path() / "biblioteca");
    fs::copy_file(from, folder.path() / "biblioteca" / as, fs::copy_options::overwrite_existing);
  }
  // An expression that fails to evaluate also yields false, but it records a test failure first,
  // so EXPECT_FALSE around this call cannot pass because of an error.
  bool eval(const std::string& e) {
    auto v = platform::expr::evaluate_text(session, e);
    EXPECT_TRUE(v.ok()) << e;
    return v.ok() && v->logical_or(false);
  }
};

TEST(VersaoNFE, TheSavedParametersOfTheClassTheCompanyUses) {
  struct Case {
    const char* caso;
    bool mid, midE;
    const char* base;  // saved versions of the three parameter classes ("" none)
    const char* mid_versao;
    const char* midE_versao;
    bool restaura;
    // The three answers are independent and can be true together. With only mid set, a base
    // version of 4.00 and a Mid version of 2.00, the 2.00 check reads the Mid class and the 4.00
    // check reads the base class, so both say yes.
    bool v2, v3, v4;
  } cases[] = {
      {"no service", false, false, "2.00", "", "", true, true, false, false},
      {"trailing blanks aside", false, false, "3.10  ", "", "", true, false, true, false},
      {"no service, 4.00", false, false, "4.00", "", "", true, false, false, true},
      {"only the 2.00 check asks the first service", true, false, "4.00", "2.00", "", true, true, false, true},
      {"the later checks ask the second service", false, true, "2.00", "", "4.00", true, true, false, true},
      {"both services", true, true, "2.00", "3.10", "3.10", true, false, true, false},
      {"an unknown version", false, false, "1.10", "", "", true, false, false, false},
      {"a version without its dot", false, false, "400", "", "", true, false, false, false},
      {"the class the company needs is missing", false, true, "2.00", "", "", true, true, false, false},
      {"no parameter class at all", false, false, "", "", "", true, false, false, false},
      {"the saved parameters cannot be loaded", false, false, "4.00", "", "", false, false, false, false},
  };
  // Each row gets a fresh Loja, since class definitions would otherwise carry over from the row
  // before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caso);
    Loja loja;
    loja.empresa->mid = c.mid;
    loja.empresa->midE = c.midE;
    loja.versoes(c.base, c.mid_versao, c.midE_versao);
    loja.parametros.restaura = c.restaura;
    EXPECT_EQ(library::versao2NFE(loja.session), c.v2);
    EXPECT_EQ(library::versao3NFE(loja.session), c.v3);
    EXPECT_EQ(library::versao4NFE(loja.session), c.v4);
    // The routine called by name through the expression evaluator must agree with the direct call.
    EXPECT_EQ(loja.eval("versao4NFE()"), c.v4);
    // A missing class or unreadable parameters count as "not this version" and are not reported to
    // the user.
    EXPECT_TRUE(loja.ui().boxes().empty());
  }
}

TEST(VersaoNFE, GivesTheCompanyAndItsStateAndKeepsTheWorkArea) {
  Loja loja;
  loja.versoes("4.00", "", "");
  auto& data = platform::tables::data_session(loja.session);
  // Area 7 is an arbitrary choice away from the start, so a routine that moved the selection
  // without restoring it would be noticed below.
  ASSERT_TRUE(data.select(7));
  EXPECT_TRUE(library::versao4NFE(loja.session));
  EXPECT_EQ(loja.parametros.empresa, "001");
  // "35" is what Empresa answers for company "001", so the code in pEmpresa went through
  // retornaCodigoUf before reaching setUfCodigo.
  EXPECT_EQ(loja.parametros.uf, "35");
  EXPECT_EQ(data.selected(), 7);

  // Without the host's system object there is no state to give: no version.
  loja.session.variables().assign("poSistema", Value(false));
  EXPECT_FALSE(library::versao4NFE(loja.session));
}

TEST(NovaInstanciaNFe, TheStructureClassOfTheServiceFromTheLibraryOfTheLayout) {
  struct Case {
    bool midE;
    const char* versao;      // saved by both parameter classes
    // With no other library present, picking a wrong file name yields no object. Version 2.00
    // shares nfeEstrutura3.app with 3.10; 4.00 has its own file for either service.
    const char* biblioteca;  // the only library installed
    const char* classe;
  } cases[] = {
      {false, "3.10", "nfeEstrutura3.app", "f_nfeRNEstrutura"},
      {false, "2.00", "nfeEstrutura3.app", "f_nfeRNEstrutura"},
      {false, "4.00", "nfeEstrutura4.app", "f_nfeRNEstrutura"},
      {true, "3.10", "nfeMidEEstrutura.app", "f_nfeRNEstruturaMidE"},
      {true, "4.00", "nfeMidEEstrutura4.app", "f_nfeRNEstruturaMidE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.biblioteca);
    Loja loja;
    loja.empresa->midE = c.midE;
    // The Mid class is left out, so the choice has to work from the base and MidE classes alone.
    loja.versoes(c.versao, "", c.versao);
    // The same file is installed under each row's name; only the class asked for changes with the
    // service.
    loja.install(TEST_APP, c.biblioteca);
    framework::f_excessao excessao;
    auto objeto = library::novaInstanciaNFe(loja.session, excessao);
    ASSERT_NE(objeto, nullptr) << platform::text::to_utf8(excessao.Message);
    EXPECT_EQ(objeto->class_name(), c.classe);
    EXPECT_FALSE(excessao.ocorreuExcessao());
    // Called by name without an argument, the routine must give an object too, not the logical
    // value it returns on failure.
    EXPECT_EQ(loja.eval("VARTYPE(novaInstanciaNFe()) == 'O'"), true);
  }
}

TEST(NovaInstanciaNFe, AMissingLibraryOrClassIsTheCallersError) {
  Loja loja;
  loja.empresa->midE = true;
  // The two versions differ on purpose: the file name in the message ends in 4, which shows that
  // the version came from the MidE class and not from the base class.
  loja.versoes("2.00", "", "4.00");
  framework::f_excessao excessao;
  EXPECT_EQ(library::novaInstanciaNFe(loja.session, excessao), nullptr);
  // Only part of the message is compared, so text around it may change, but the relative path with
  // its backslash must appear.
  EXPECT_NE(excessao.Message.find(lit("Biblioteca não encontrada: biblioteca\\nfeMidEEstrutura4.app")),
            std::string::npos)
      << platform::text::to_utf8(excessao.Message);

  // Now the file is found but lacks the structure class, so the error has to name the class
  // instead of the library.
  loja.install(NO_STRUCTURE_APP, "nfeMidEEstrutura4.app");
  // A new object, so that the message left by the missing library cannot satisfy the check.
  framework::f_excessao sem_classe;
  EXPECT_EQ(library::novaInstanciaNFe(loja.session, sem_classe), nullptr);
  EXPECT_NE(sem_classe.Message.find("f_nfeRNEstruturaMidE"), std::string::npos)
      << platform::text::to_utf8(sem_classe.Message);
  EXPECT_TRUE(loja.ui().boxes().empty());

  // By name: into the excessao of the object passed (the caller's), else shown.
  auto chamador = std::make_shared<framework::f_pravix>();
  loja.session.variables().declare_public("loChamador");
  loja.session.variables().assign("loChamador", Value(std::static_pointer_cast<platform::Object>(chamador)));
  // On failure the routine returns logical false. As an f_pravix is passed, the error goes into
  // its excessao and no box appears.
  EXPECT_FALSE(loja.eval("novaInstanciaNFe(loChamador)"));
  EXPECT_TRUE(chamador->excessao()->ocorreuExcessao());
  EXPECT_TRUE(loja.ui().boxes().empty());
  // With no object to receive the error, the same failure is shown to the user in one box.
  EXPECT_FALSE(loja.eval("novaInstanciaNFe()"));
  ASSERT_EQ(loja.ui().boxes().size(), 1u);
  EXPECT_NE(loja.ui().boxes()[0].text.find("f_nfeRNEstruturaMidE"), std::string::npos);
}

TEST(NovaInstanciaNFe, ByNameThroughTheCommandLine) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  // The program runs as a separate process and finds its settings through the environment, so the
  // variable must be set before the first run.
  setenv("KELDORA_CONFIG", (f / "keldora.ini").c_str(), 1);
  // Puts the program and its command in front of the expressions, runs them, and returns the
  // output while storing the error text in erro. The exit status must be 0 even when an expression
  // reports a problem, as in the first run below.
  auto avaliar = [&](std::vector<std::string> expressoes, std::string* erro) {
    expressoes.insert(expressoes.begin(), {KELDORA_PROGRAM, "avaliar"});
    EXPECT_EQ(run_program(expressoes, f / "saida", f.path(), f / "erro"), 0);
    *erro = read_file(f / "erro");
    return read_file(f / "saida");
  };
  // The program has no company: no version, and the structure of the plain service's older layout.
  std::string erro;
  // One output line per expression. The final L is the type of the logical value given in place of
  // an object, because the library is not installed yet.
  EXPECT_EQ(avaliar({"versao2NFE()", "versao3NFE()", "versao4NFE()", "VARTYPE(novaInstanciaNFe())"}, &erro),
            ".F.\n.F.\n.F.\nL\n");
  EXPECT_NE(erro.find("nfeEstrutura3.app"), std::string::npos) << erro;
  fs::create_directories(f / "biblioteca");
  fs::copy_file(TEST_APP, f / "biblioteca" / "nfeEstrutura3.app");
  // Calling a method on the result proves that a working object came out of the installed library,
  // and the empty error text that nothing was reported.
  EXPECT_EQ(avaliar({"novaInstanciaNFe().montaNota()"}, &erro), ".T.\n");
  EXPECT_EQ(erro, "");
  // Removed so that later tests in this process do not inherit a path into the deleted scratch
  // folder.
  unsetenv("KELDORA_CONFIG");
}

}  // namespace
}  // namespace keldora::testing
