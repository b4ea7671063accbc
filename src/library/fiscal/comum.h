#pragma once
// What every annex file shares: the company record, the fiscal folder, writing and signing a
// file, the lists of files made and not made and the closing report, the first-line insertion
// and the product-code rule.
#include <optional>
#include <string>
#include <string_view>

#include "platform/session/session.h"
#include "platform/tables/table.h"

namespace keldora::library::fiscal {

// The fields of the company record (the host's positioned cadUsu) that the annexes read.
struct Empresa {
  std::string cgc;         // through MASCARA
  std::string inscr;       // through MASCARA
  std::string inscrmunic;  // as stored
  std::string razao;
  bool refbar = false;     // products identified by reference + variation + type
  bool arred = false;      // the point of sale rounds
  bool opTab[16] = {};     // price table n in use, n = 1..15
};

// The company record, or nullopt after a message when the host has no cadUsu positioned.
std::optional<Empresa> empresa(platform::Session& session);

// pPastaInicial without quotes, with its backslash, then "Paf-ecf\"; created when missing.
std::string pastaFiscal(platform::Session& session);

// The lists of one run: each file made or not made, then the closing report.
class Relatorio {
 public:
  // Records the file as made when it exists now.
  void registra(platform::Session& session, const std::string& caminho);
  // "Arquivos Gerados:" and "Arquivos Não Gerados:", or the singular headings of the
  // single-file generators.
  void mostra(platform::Session& session, bool singular) const;

 private:
  std::string gerados_;
  std::string nao_gerados_;
};

// Deletes the file, then writes the bytes as its whole content. False when the file could not be
// written (it is then left missing).
bool gravaArquivo(platform::Session& session, const std::string& caminho, std::string_view bytes);

// Appends the EAD record through the session's poCriptografia; its failures are its own to show.
void assinaArquivo(platform::Session& session, const std::string& caminho);

// Puts `texto` in front of the file's content. False after a message when the file is missing
// or cannot be read or written.
bool insereConteudoPrimeiraLinha(platform::Session& session, std::string_view texto, std::string_view caminho);

// How a product's code is made for the annexes.
enum class RegraCodigo {
  Referencia,            // refer + vr + tp
  Barra,                 // barra
  ReferenciaFabricante,  // reFab, or refer + vr + tp when it is empty
};

// The rule for the products of a result set (empty: the current table).
RegraCodigo anexoCodigoProduto(platform::Session& session, std::string_view cursor);
// The rule as an expression of the suite over the named result set (empty: unqualified).
std::string expressaoCodigo(RegraCodigo regra, std::string_view cursor);

// Applies the rule to one product; the three key fields keep their stored widths.
std::string codigoProduto(RegraCodigo regra, std::string_view refer, std::string_view vr, std::string_view tp,
                          std::string_view barra, std::string_view reFab);

// The text of a field of the current record; empty when null or missing.
std::string texto(const platform::tables::Table& t, int campo);
double numero(const platform::tables::Table& t, int campo);

}  // namespace keldora::library::fiscal
