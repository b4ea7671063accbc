#pragma once
// The least of the suite's title entities and search settings that the title searches need,
// registered as classes by name so that the suite's own take their place:
//   f_entidadeCtaRec, f_entidadeCtaPag  preparaCursorPesquisa(cursor, filter, all companies)
//   configuracaoPesquisa                carregaPesquisa(search) -> sTitulos, sCampos, sIndices
// The search result sets hold every field of the title and the names shown beside it: nomecli,
// nomeven (receivables), razaofor (payables), descplano, nomeempre, nomecob.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/dialect.h"
#include "framework/base/f_pravix.h"

namespace keldora::library {

class f_entidadeTitulo : public framework::f_pravix {
 public:
  explicit f_entidadeTitulo(bool receber) : receber_(receber) {}
  std::string class_name() const override { return receber_ ? "f_entidadeCtaRec" : "f_entidadeCtaPag"; }

  // Fills the result set with the titles of the company (pEmpresa; every company when asked)
  // that pass the filter, a condition of the language over the result set's rows, applied to
  // the rows read (never part of the query). True when there is a row to show; false also on a
  // failure, recorded in excessao.
  bool preparaCursorPesquisa(platform::Session& session, std::string_view cursor, std::string_view filtro,
                             bool todas_empresas);

  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

 private:
  bool receber_;
};

// The situation code of a receivable in SQL of the dialect, over ctaRec as `r` and cadCob as `b`
// (joined on cobra): "3" replaced, "2" paid, "7" returned, "6" protested, "5" in collection by
// a collector of cadCob, "4" in collection, "1" in the portfolio. `vazia` is the dialect's test
// that a date field holds no date.
std::string V_CODIGOSITUACAO(const std::function<std::string(const std::string&)>& vazia);

// The SQL test that a date field holds no date: null, the empty date of local tables, or the
// session's pdDataVazia: the named parameter when one is given (the caller binds it), else the
// date written as a literal (for a text that the caller splices into its own command).
std::string dataVaziaSQL(platform::Session& session, const database::f_comandoBD& comando, const std::string& campo,
                         std::string_view parametro = {});

class configuracaoPesquisa : public framework::f_pravix {
 public:
  std::string class_name() const override { return "configuracaoPesquisa"; }
  // Search "001", the receivables: its captions, column definitions and index tags, built from
  // the caller's rules pDataAtraso (reference day), pEspecie, pValorLiquido, pMora,
  // pValorCorrigido and pSituacao (expression texts). False for a search it does not know.
  bool carregaPesquisa(platform::Session& session, std::string_view pesquisa);
  std::optional<platform::Value> get(std::string_view member) const override;
  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

  std::string sTitulos, sCampos, sIndices;
};

// Registers the three classes unless the host registered its own.
void register_titulos_entidades(platform::Session& session);

}  // namespace keldora::library
