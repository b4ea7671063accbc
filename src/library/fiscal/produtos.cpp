// The product-table annexes: one file per price table in use, P1, a P2 per product, P9.
#include <string>
#include <vector>

#include "library/fiscal/anexos.h"
#include "library/fiscal/comum.h"
#include "library/fiscal/controle.h"
#include "library/fiscal/layouts.h"
#include "platform/files/file_ops.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library::fiscal {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Session;
using platform::Value;

namespace {

const char* const kCampos[] = {"refer", "vr", "tp", "barra", "refab", "descr", "unid", "tribu", "aliqu", "prote",
                               "cadprohash"};
enum { kRefer, kVr, kTp, kBarra, kReFab, kDescr, kUnid, kTribu, kAliqu, kProte, kHash, kPtab };

// The field indexes of the product result set: the named fields, then ptab1..ptab15.
std::vector<int> indices(const tables::Table& t) {
  std::vector<int> i;
  for (const char* c : kCampos) i.push_back(t.field_index(c).value_or(-1));
  for (int n = 1; n <= 15; ++n) i.push_back(t.field_index("ptab" + std::to_string(n)).value_or(-1));
  return i;
}

// Only the price tables in use are read: a product table is large and each column costs.
std::string colunas_de_preco(const Empresa& e) {
  std::string s;
  for (int n = 1; n <= 15; ++n)
    if (e.opTab[n]) s += ", cp.ptab" + std::to_string(n);
  return s;
}

// The products read for the files, in the order read; nullptr after the exception was shown.
tables::Table* le_produtos(Session& session, const Empresa& e, bool anexoV, const std::string& alias) {
  auto conexao = novaConexao(session);
  if (!conexao) return nullptr;
  std::string comando = "SELECT cp.refer, cp.vr, cp.tp, cp.barra, cp.descr, cp.unid, cp.tribu, cp.aliqu" +
                        colunas_de_preco(e);
  if (anexoV) {
    comando += ", cp.reFab, cp.prote, " + falhaHash(session, *conexao, "cadpro", "cp") +
               " AS CadproHash FROM cadpro cp WHERE RTRIM(cp.refer) <> 'vpresent'";
  } else {
    comando += " FROM cadpro cp";
  }
  if (!conexao->executa(session, comando, alias)) {
    conexao->exibeExcessao(session);
    return nullptr;
  }
  return tables::data_session(session).find(alias);
}

void informa_estouro(Session& session, const Estouro& e, const std::string& codigo) {
  session.message(platform::ui::information(text::lit("O valor ") + e.valor + text::lit(" não cabe no campo ") +
                                            e.campo + text::lit(" do registro ") + e.registro +
                                            (codigo.empty() ? "" : text::lit(" do produto ") + codigo) + "."));
}

// The rate field's value: the rate when the product is taxed at a rate ("T"), else zero.
Value aliquota(const std::string& tribu, double aliqu) {
  return Value(!tribu.empty() && tribu[0] == 'T' ? aliqu : 0.0);
}

// The lines of one file below its P1, each cut or filled to `largura` (0: its own length); empty
// after a message when a value does not fit.
std::optional<std::string> corpo(Session& session, tables::Table& t, const std::vector<int>& i, const Empresa& e,
                                 int tabela, bool anexoV, RegraCodigo regra, std::size_t largura) {
  std::string saida;
  std::string linha;
  std::vector<Valor> v;
  Estouro estouro;
  auto termina = [&] {
    if (largura) linha.resize(largura, ' ');
    saida += linha;
    saida += "\r\n";
  };
  long long quantos = 0;
  if (!t.go_top()) return std::nullopt;
  while (!t.eof()) {
    const std::string tribu = texto(t, i[kTribu]);
    const std::string codigo = anexoV ? codigoProduto(regra, texto(t, i[kRefer]), texto(t, i[kVr]), texto(t, i[kTp]),
                                                      texto(t, i[kBarra]), texto(t, i[kReFab]))
                                      : e.refbar ? texto(t, i[kRefer]) + texto(t, i[kVr]) + texto(t, i[kTp])
                                                 : texto(t, i[kBarra]);
    v.clear();
    v.emplace_back(Value(e.cgc));
    v.emplace_back(Value(codigo));
    v.emplace_back(Value(texto(t, i[kDescr])));
    v.emplace_back(Value(texto(t, i[kUnid])), anexoV && numero(t, i[kHash]) >= 1);
    if (anexoV) {
      v.emplace_back(Value(e.arred ? "A" : "T"));
      v.emplace_back(Value(numero(t, i[kProte]) == 1 ? "P" : "T"));
    }
    v.emplace_back(Value(tribu.substr(0, 1)));
    v.emplace_back(aliquota(tribu, numero(t, i[kAliqu])));
    v.emplace_back(Value(numero(t, i[kPtab + tabela - 1])));
    linha.clear();
    if (!codifica(anexoV ? kP2AnexoV : kP2AnexoI, v, linha, &estouro)) {
      informa_estouro(session, estouro, codigo);
      return std::nullopt;
    }
    termina();
    ++quantos;
    if (!t.skip(1)) return std::nullopt;
  }
  linha.clear();
  v.clear();
  v.emplace_back(Value(e.cgc));
  v.emplace_back(Value(e.inscr));
  v.emplace_back(Value(static_cast<double>(quantos)));
  if (!codifica(kP9, v, linha, &estouro)) {
    informa_estouro(session, estouro, {});
    return std::nullopt;
  }
  termina();
  return saida;
}

std::string registro_p1(const Empresa& e, bool marcado) {
  std::vector<Valor> v;
  v.emplace_back(Value(e.cgc));
  v.emplace_back(Value(e.inscr));
  v.emplace_back(Value(e.razao), marcado);
  std::string linha;
  codifica(kP1, v, linha);
  return linha + "\r\n";
}

}  // namespace

Value geraAnexoI(Session& session) {
  auto pasta = session.ui().choose_folder("ANEXO I");
  if (!pasta) return Value();
  auto e = empresa(session);
  if (!e) return Value(false);
  std::string destino = *pasta;
  if (!destino.empty() && destino.back() != '\\' && destino.back() != '/') destino += '\\';
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  const std::string alias = platform::unique_name();
  tables::Table* produtos = nullptr;
  Relatorio relatorio;
  for (int n = 1; n <= 15; ++n) {
    if (!e->opTab[n]) continue;
    const std::string arquivo = destino + "AnexoI_Tabela_" + std::to_string(n) + ".TXT";
    (void)platform::files::erase(session.paths(), arquivo);
    if (!produtos && !(produtos = le_produtos(session, *e, false, alias))) return Value(false);
    auto linhas = corpo(session, *produtos, indices(*produtos), *e, n, false, RegraCodigo::Barra, 126);
    if (linhas) gravaArquivo(session, arquivo, *linhas);
    relatorio.registra(session, arquivo);
    if (!insereConteudoPrimeiraLinha(session, registro_p1(*e, false), arquivo)) {
      dados.close(alias);
      return Value(false);
    }
    assinaArquivo(session, arquivo);
  }
  dados.close(alias);
  relatorio.mostra(session, false);
  return Value();
}

Value geraAnexoV(Session& session) {
  auto e = empresa(session);
  if (!e) return Value();
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  const std::string alias = platform::unique_name();
  tables::Table* produtos = le_produtos(session, *e, true, alias);
  if (!produtos) return Value();
  const RegraCodigo regra = anexoCodigoProduto(session, alias);
  const std::vector<int> i = indices(*produtos);
  const std::string pasta = pastaFiscal(session);
  Relatorio relatorio;
  for (int n = 1; n <= 15; ++n) {
    if (!e->opTab[n]) continue;
    const std::string arquivo = pasta + "AnexoV_Tabela_" + std::to_string(n) + ".TXT";
    (void)platform::files::erase(session.paths(), arquivo);
    const bool marcado =
        PafEcfInclusaoExclusao(session, "cadpro") || PafEcfInclusaoExclusao(session, "cadproAliquota");
    produtos = dados.find(alias);
    if (!produtos) break;
    auto linhas = corpo(session, *produtos, i, *e, n, true, regra, 0);
    if (linhas) gravaArquivo(session, arquivo, registro_p1(*e, marcado) + *linhas);
    relatorio.registra(session, arquivo);
    assinaArquivo(session, arquivo);
  }
  dados.close(alias);
  relatorio.mostra(session, false);
  return Value();
}

}  // namespace keldora::library::fiscal
