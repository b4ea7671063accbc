// The product-table annexes: one file per price table in use, P1, a P2 per product, P9.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/fiscal/anexos.h"
#include "library/fiscal/comum.h"
#include "library/fiscal/controle.h"
#include "library/fiscal/layouts.h"
#include "library/fiscal/linhas.h"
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

// The field indexes of the product rows: the named fields, then ptab1..ptab15.
std::vector<int> indices(const Linhas& l) {
  std::vector<int> i;
  for (const char* c : kCampos) i.push_back(l.indice(c));
  for (int n = 1; n <= 15; ++n) i.push_back(l.indice("ptab" + std::to_string(n)));
  return i;
}

// Only the price tables in use are read: a product table is large and each column costs.
std::string colunas_de_preco(const Empresa& e) {
  std::string s;
  for (int n = 1; n <= 15; ++n)
    if (e.opTab[n]) s += ", cp.ptab" + std::to_string(n);
  return s;
}

// The query of the products for the files, over the products the condition on "cp" leaves (empty:
// all of them).
std::string consulta_produtos(const std::string& inicio, bool anexoV, std::string_view condicao) {
  std::string comando = inicio;
  if (anexoV) comando += " WHERE RTRIM(cp.refer) <> 'vpresent'";
  if (!condicao.empty()) comando += (anexoV ? " AND " : " WHERE ") + std::string(condicao);
  return comando;
}

// The query's text up to its conditions.
std::string selecao_produtos(Session& session, const database::f_conexaoBD& conexao, const Empresa& e, bool anexoV) {
  std::string comando = "SELECT cp.refer, cp.vr, cp.tp, cp.barra, cp.descr, cp.unid, cp.tribu, cp.aliqu" +
                        colunas_de_preco(e);
  if (anexoV) comando += ", cp.reFab, cp.prote, " + falhaHash(session, conexao, "cadpro", "cp") + " AS CadproHash";
  return comando + " FROM cadpro cp";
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

// The texts a product's P2 takes from its row, kept from row to row so that the record's values
// can point at them.
struct TextosP2 {
  std::string codigo, descr, unid, tribu;
};

// The values of a product's P2 but its price (the last one), from a result set or a row read;
// the texts point into `x`. Returns the product's code.
template <class Linha>
const std::string& valores_p2(const Linha& t, const std::vector<int>& i, const Empresa& e, bool anexoV,
                              RegraCodigo regra, std::vector<Valor>& v, TextosP2& x) {
  x.tribu.assign(texto(t, i[kTribu]));
  x.codigo = codigoProduto(anexoV ? regra : e.refbar ? RegraCodigo::Referencia : RegraCodigo::Barra,
                           texto(t, i[kRefer]), texto(t, i[kVr]), texto(t, i[kTp]), texto(t, i[kBarra]),
                           texto(t, i[kReFab]));
  x.descr.assign(texto(t, i[kDescr]));
  x.unid.assign(texto(t, i[kUnid]));
  v.clear();
  v.push_back(Valor::vista(e.cgc));
  v.push_back(Valor::vista(x.codigo));
  v.push_back(Valor::vista(x.descr));
  v.push_back(Valor::vista(x.unid, anexoV && numero(t, i[kHash]) >= 1));
  if (anexoV) {
    v.push_back(Valor::vista(e.arred ? "A" : "T"));
    v.push_back(Valor::vista(numero(t, i[kProte]) == 1 ? "P" : "T"));
  }
  v.push_back(Valor::vista(std::string_view(x.tribu).substr(0, 1)));
  v.emplace_back(aliquota(x.tribu, numero(t, i[kAliqu])));
  v.emplace_back(Value());
  return x.codigo;
}

void valores_p9(const Empresa& e, long long quantos, std::vector<Valor>& v) {
  v.clear();
  v.emplace_back(Value(e.cgc));
  v.emplace_back(Value(e.inscr));
  v.emplace_back(Value(static_cast<double>(quantos)));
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

// The P2 lines of a run of products for one file: a value that does not fit ends the run, whose
// file is then not made.
struct Trecho {
  std::string bytes;
  long long quantos = 0;  // P2 records
  std::optional<Estouro> estouro;
  std::string codigo;  // the product whose value did not fit

  void acrescenta(const Layout& layout, const std::vector<Valor>& v, const std::string& produto, std::size_t largura) {
    if (estouro) return;
    Estouro e;
    const std::size_t inicio = bytes.size();
    if (!codifica(layout, v, bytes, &e)) {
      bytes.resize(inicio);
      estouro = e;
      codigo = produto;
      return;
    }
    if (largura) bytes.resize(inicio + largura, ' ');
    bytes += "\r\n";
    ++quantos;
  }
};

// A product-table file written as the products are read: its lines go to a file beside it, which
// takes its place once whole; its first line is written last, when the tamper checks have been
// made, over a line of the same length kept for it. The older layout fills each line after the
// first to `largura`.
class ArquivoV {
 public:
  ArquivoV(Session& session, int n, std::string nome, const Empresa& e, std::size_t largura = 0)
      : tabela(n), arquivo(std::move(nome)), largura_(largura) {
    if (auto host = session.paths().resolve(arquivo)) {
      novo_ = *host;
      novo_ += ".novo";
      destino_ = *host;
      f_ = std::fopen(novo_.c_str(), "wb");
    }
    buffer_ = registro_p1(e, false);
    tamanho_p1_ = buffer_.size();
  }
  ~ArquivoV() { descarta(); }
  ArquivoV(ArquivoV&& o) noexcept
      : tabela(o.tabela), arquivo(std::move(o.arquivo)), quantos(o.quantos), estouro(std::move(o.estouro)),
        codigo(std::move(o.codigo)), largura_(o.largura_), novo_(std::move(o.novo_)), destino_(std::move(o.destino_)),
        f_(std::exchange(o.f_, nullptr)), buffer_(std::move(o.buffer_)),
        tamanho_p1_(o.tamanho_p1_), ok_(o.ok_) {}
  ArquivoV(const ArquivoV&) = delete;
  ArquivoV& operator=(const ArquivoV&) = delete;
  ArquivoV& operator=(ArquivoV&&) = delete;

  // The record and its line end; a value that does not fit ends the file, which is not made.
  void acrescenta(const Layout& layout, const std::vector<Valor>& v, const std::string& produto) {
    Trecho linha;
    linha.acrescenta(layout, v, produto, largura_);
    junta(linha);
  }
  // Lines encoded apart (a part of the products read apart), after the ones it has.
  void junta(Trecho& t) {
    if (estouro) return;
    if (t.estouro) {
      estouro = t.estouro;
      codigo = t.codigo;
      return;
    }
    quantos += t.quantos;
    if (buffer_.size() + t.bytes.size() < kBloco) {
      buffer_ += t.bytes;
      return;
    }
    descarrega();
    ok_ = ok_ && f_ && std::fwrite(t.bytes.data(), 1, t.bytes.size(), f_) == t.bytes.size();
  }
  // Puts the first line in and the file in its place; a file not whole goes away.
  void conclui(const std::string& p1) {
    if (f_ && !estouro && p1.size() == tamanho_p1_) {
      descarrega();
      ok_ = ok_ && std::fseek(f_, 0, SEEK_SET) == 0 && std::fwrite(p1.data(), 1, p1.size(), f_) == p1.size();
      ok_ = std::fclose(std::exchange(f_, nullptr)) == 0 && ok_;
      std::error_code ec;
      if (ok_) std::filesystem::rename(novo_, destino_, ec);
      if (ok_ && !ec) return novo_.clear();
    }
    descarta();
  }
  void descarta() {
    if (f_) std::fclose(std::exchange(f_, nullptr));
    std::error_code ec;
    if (!novo_.empty()) std::filesystem::remove(novo_, ec);
  }

  const int tabela;
  const std::string arquivo;
  long long quantos = 0;  // P2 records written
  std::optional<Estouro> estouro;
  std::string codigo;  // the product whose value did not fit
  static constexpr std::size_t kBloco = 1 << 16;

 private:
  void descarrega() {
    ok_ = ok_ && f_ && std::fwrite(buffer_.data(), 1, buffer_.size(), f_) == buffer_.size();
    buffer_.clear();
  }
  std::size_t largura_;
  std::filesystem::path novo_, destino_;
  std::FILE* f_ = nullptr;
  std::string buffer_;
  std::size_t tamanho_p1_ = 0;
  bool ok_ = true;
};

// What every part of a reading of the products shares, read only: its rows are encoded on the
// reading threads, which must not touch the session.
struct Geracao {
  Empresa empresa;
  bool anexoV = false;
  RegraCodigo regra = RegraCodigo::Barra;
  const Layout* layout = nullptr;  // of the P2 records
  std::size_t largura = 0;
  std::vector<int> tabelas;  // the price tables in use, in the files' order
};

// The products of one part of the reading, encoded into one run of lines per file. Read alone on
// the caller's thread, it hands its lines on as they come (`entrega`), the first row at once.
class ParteProdutos : public Linhas {
 public:
  // `buffers`: room for the lines, kept from parts closed earlier.
  ParteProdutos(const Geracao& g, std::function<void(ParteProdutos&)> entrega, std::vector<std::string> buffers)
      : Linhas([this](const Linhas&) { return linha(); }), trechos(g.tabelas.size()), g_(g), entrega_(std::move(entrega)) {
    for (std::size_t k = 0; k < trechos.size() && k < buffers.size(); ++k) trechos[k].bytes = std::move(buffers[k]);
  }
  long long linhas = 0;
  std::vector<Trecho> trechos;

 private:
  bool linha() {
    if (i_.empty()) i_ = indices(*this);
    const Linhas& l = *this;
    const std::string& codigo = valores_p2(l, i_, g_.empresa, g_.anexoV, g_.regra, v_, x_);
    ++linhas;
    bool cheio = std::exchange(primeira_, false);
    for (std::size_t k = 0; k < trechos.size(); ++k) {
      v_.back() = Value(l.numero(i_[kPtab + g_.tabelas[k] - 1]));
      trechos[k].acrescenta(*g_.layout, v_, codigo, g_.largura);
      cheio = cheio || trechos[k].bytes.size() >= ArquivoV::kBloco;
    }
    if (entrega_ && cheio) entrega_(*this);
    return true;
  }
  const Geracao& g_;
  std::function<void(ParteProdutos&)> entrega_;
  bool primeira_ = true;
  std::vector<int> i_;
  std::vector<Valor> v_;
  TextosP2 x_;
};

// The files' lines from the parts of the reading, in their order; the files are opened (`abre`)
// with the first product.
class LeituraProdutos : public database::PartSinks {
 public:
  // `durante`: work of the caller's thread done while the parts after the first are read.
  LeituraProdutos(const Geracao& g, std::vector<ArquivoV>& arquivos, const std::function<void()>& abre,
                  const bool& abertos, const std::function<void()>& durante)
      : g_(g), arquivos_(arquivos), abre_(abre), abertos_(abertos), durante_(durante) {}
  std::unique_ptr<database::RowSink> open(std::size_t, bool alone) override {
    std::function<void(ParteProdutos&)> entrega;
    if (alone) entrega = [this](ParteProdutos& p) { this->entrega(p); };
    std::vector<std::string> buffers;
    {
      std::lock_guard lock(livres_m_);
      if (!livres_.empty()) buffers = std::move(livres_.back()), livres_.pop_back();
    }
    return std::make_unique<ParteProdutos>(g_, std::move(entrega), std::move(buffers));
  }
  bool close(std::size_t, database::RowSink& rows) override {
    auto& p = static_cast<ParteProdutos&>(rows);
    if (p.falha()) {
      falha_ = p.falha();
      return false;
    }
    if (durante_) std::exchange(durante_, nullptr)();
    entrega(p);
    // The room of a part's lines serves a later part: buffers this large are the system's pages,
    // which a new one would take and clear afresh.
    std::vector<std::string> buffers;
    for (Trecho& t : p.trechos) buffers.push_back(std::move(t.bytes));
    std::lock_guard lock(livres_m_);
    livres_.push_back(std::move(buffers));
    return true;
  }
  // A value the rows could not hold: the reading stopped there.
  const std::optional<platform::Error>& falha() const { return falha_; }

 private:
  void entrega(ParteProdutos& p) {
    if (p.linhas == 0) return;
    if (!abertos_) abre_();
    for (std::size_t k = 0; k < p.trechos.size(); ++k) {
      arquivos_[k].junta(p.trechos[k]);
      p.trechos[k].bytes.clear();
      p.trechos[k].quantos = 0;
      p.trechos[k].estouro.reset();
    }
    p.linhas = 0;
  }
  const Geracao& g_;
  std::vector<ArquivoV>& arquivos_;
  const std::function<void()>& abre_;
  const bool& abertos_;
  std::function<void()> durante_;
  std::optional<platform::Error> falha_;
  std::mutex livres_m_;
  std::vector<std::vector<std::string>> livres_;
};

// Reads the products into the files, calling `abre` (which sets `abertos`) with the first product
// and `durante` (when given) once the first part is read. False after the connection's message
// when the reading failed; the files are then not left.
bool le_produtos(Session& session, database::f_conexaoBD& conexao, const Geracao& g, std::vector<ArquivoV>& arquivos,
                 const std::function<void()>& abre, const bool& abertos, const std::function<void()>& durante = {}) {
  const std::string inicio = selecao_produtos(session, conexao, g.empresa, g.anexoV);
  LeituraProdutos leitura(g, arquivos, abre, abertos, durante);
  const bool lido = conexao.percorreEmPartes(
      session, "cadpro", "cp", [&](std::string_view c) { return consulta_produtos(inicio, g.anexoV, c); }, leitura);
  if (lido && leitura.falha()) conexao.registraFalha(session, *leitura.falha());
  if (!lido || leitura.falha()) {
    for (ArquivoV& a : arquivos) a.descarta();
    conexao.exibeExcessao(session);
    return false;
  }
  return true;
}

}  // namespace

Value geraAnexoI(Session& session) {
  auto pasta = session.ui().choose_folder("ANEXO I");
  if (!pasta) return Value();
  auto e = empresa(session);
  if (!e) return Value(false);
  std::string destino = *pasta;
  if (!destino.empty() && destino.back() != '\\' && destino.back() != '/') destino += '\\';
  auto nome = [&](int n) { return destino + "AnexoI_Tabela_" + std::to_string(n) + ".TXT"; };
  int primeira = 0;
  for (int n = 15; n >= 1; --n)
    if (e->opTab[n]) primeira = n;
  Relatorio relatorio;
  if (!primeira) {
    relatorio.mostra(session, false);
    return Value();
  }
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  // Every file is written in one reading of the products; the old file of the first table goes
  // before the reading, each other one when its turn comes.
  (void)platform::files::erase(session.paths(), nome(primeira));
  auto conexao = novaConexao(session);
  if (!conexao) return Value(false);
  Geracao g;
  g.empresa = *e;
  g.layout = &kP2AnexoI;
  g.largura = 126;
  for (int n = 1; n <= 15; ++n)
    if (e->opTab[n]) g.tabelas.push_back(n);
  std::vector<ArquivoV> arquivos;
  arquivos.reserve(15);
  bool abertos = false;
  std::function<void()> abre = [&] {
    for (int n : g.tabelas) arquivos.emplace_back(session, n, nome(n), *e, g.largura);
    abertos = true;
  };
  if (!le_produtos(session, *conexao, g, arquivos, abre, abertos)) return Value(false);
  std::vector<Valor> v;
  if (!abertos) abre();
  const std::string p1 = registro_p1(*e, false);
  for (ArquivoV& a : arquivos) {
    if (a.tabela != primeira) (void)platform::files::erase(session.paths(), a.arquivo);
    valores_p9(*e, a.quantos, v);
    a.acrescenta(kP9, v, {});
    if (a.estouro) informa_estouro(session, *a.estouro, a.codigo);
    a.conclui(p1);
    relatorio.registra(session, a.arquivo);
    // A file not made stops the rest, whose files are left as they were.
    if (!platform::files::exists(session.paths(), a.arquivo)) {
      session.message(platform::ui::information(text::lit("Arquivo não encontrado: ") + a.arquivo));
      return Value(false);
    }
    assinaArquivo(session, a.arquivo);
  }
  relatorio.mostra(session, false);
  return Value();
}

Value geraAnexoV(Session& session) {
  auto e = empresa(session);
  if (!e) return Value();
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  auto conexao = novaConexao(session);
  if (!conexao) return Value();
  Geracao g;
  g.empresa = *e;
  g.anexoV = true;
  g.layout = &kP2AnexoV;
  // Taken before the reading: the rows are encoded apart from the session.
  g.regra = anexoCodigoProduto(session, {});
  for (int n = 1; n <= 15; ++n)
    if (e->opTab[n]) g.tabelas.push_back(n);
  // The files are opened with the first product (or after the last, when there is none), once
  // the query has started well.
  std::vector<ArquivoV> arquivos;
  arquivos.reserve(15);
  bool abertos = false;
  std::function<void()> abre = [&] {
    const std::string pasta = pastaFiscal(session);
    for (int n : g.tabelas) arquivos.emplace_back(session, n, pasta + "AnexoV_Tabela_" + std::to_string(n) + ".TXT", *e);
    abertos = true;
  };
  auto contagens = [&] {
    return PafEcfInclusaoExclusao(session, "cadpro") || PafEcfInclusaoExclusao(session, "cadproAliquota");
  };
  // The first file's row counts are checked while the rest of the products are read.
  std::optional<bool> primeiro;
  if (!le_produtos(session, *conexao, g, arquivos, abre, abertos, [&] { primeiro = contagens(); })) return Value();
  if (!abertos) abre();
  std::vector<Valor> v;
  Relatorio relatorio;
  for (ArquivoV& a : arquivos) {
    (void)platform::files::erase(session.paths(), a.arquivo);
    const bool marcado = primeiro ? *std::exchange(primeiro, std::nullopt) : contagens();
    valores_p9(*e, a.quantos, v);
    a.acrescenta(kP9, v, {});
    if (a.estouro) informa_estouro(session, *a.estouro, a.codigo);
    a.conclui(registro_p1(*e, marcado));
    relatorio.registra(session, a.arquivo);
    assinaArquivo(session, a.arquivo);
  }
  relatorio.mostra(session, false);
  return Value();
}

}  // namespace keldora::library::fiscal
