#include "library/business/pesquisa.h"

#include <cstdint>
#include <vector>

#include "platform/expr/expr.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace keldora::library {

using platform::Session;
using platform::Value;
namespace expr = platform::expr;
namespace text = platform::text;

namespace {

std::vector<std::string> itens(std::string_view lista) {
  std::vector<std::string> out;
  while (!lista.empty()) {
    auto fim = lista.find(';');
    out.emplace_back(text::trim(lista.substr(0, fim)));
    if (fim == std::string_view::npos) break;
    lista.remove_prefix(fim + 1);
  }
  if (!out.empty() && out.back().empty()) out.pop_back();  // a list may end with ";"
  return out;
}

struct Coluna {
  char tipo = 'C';
  expr::Expression expressao;
};

// The rows of the result set that pass the filter, in its current order, read when shown.
class Linhas : public platform::ui::PickerRows {
 public:
  Linhas(Session& session, platform::tables::Table& tabela, std::vector<Coluna> colunas,
         std::vector<std::string> indices, std::optional<expr::Expression> filtro)
      : session_(session), tabela_(tabela), colunas_(std::move(colunas)), indices_(std::move(indices)),
        filtro_(std::move(filtro)) {
    carrega();
  }

  std::size_t count() override { return registros_.size(); }

  std::vector<std::string> row(std::size_t index) override {
    std::vector<std::string> celulas;
    if (index >= registros_.size() || !tabela_.go(registros_[index])) return celulas;
    for (const auto& c : colunas_) {
      auto v = expr::evaluate(c.expressao, session_);
      celulas.push_back(v ? expr::display(*v) : std::string());
    }
    return celulas;
  }

  std::optional<std::size_t> find(std::size_t column, std::string_view texto, std::size_t from) override {
    const std::string procurado = text::upper(texto);
    for (std::size_t i = from; i < registros_.size(); ++i) {
      auto celulas = row(i);
      if (column < celulas.size() && text::upper(celulas[column]).starts_with(procurado)) return i;
    }
    return std::nullopt;
  }

  bool order_by(std::size_t column) override {
    if (column >= indices_.size() || indices_[column].empty()) return false;
    if (!tabela_.set_order(indices_[column])) return false;
    carrega();
    return true;
  }

  std::uint32_t registro(std::size_t index) const { return registros_[index]; }

 private:
  void carrega() {
    registros_.clear();
    if (!tabela_.go_top()) return;
    while (!tabela_.eof()) {
      bool passa = true;
      if (filtro_) {
        auto v = expr::evaluate(*filtro_, session_);
        passa = v && v->logical_or(false);
      }
      if (passa) registros_.push_back(tabela_.recno());
      if (!tabela_.skip()) break;
    }
  }

  Session& session_;
  platform::tables::Table& tabela_;
  std::vector<Coluna> colunas_;
  std::vector<std::string> indices_;
  std::optional<expr::Expression> filtro_;
  std::vector<std::uint32_t> registros_;
};

}  // namespace

platform::Result<std::optional<Value>> FORMPDPES1(Session& session, const Pesquisa& pesquisa) {
  auto& dados = platform::tables::data_session(session);
  auto tabela = dados.table(pesquisa.cursor);
  if (!tabela) return tabela.error();
  auto area = dados.guard();
  if (auto selecionada = dados.select(pesquisa.cursor); !selecionada) return selecionada.error();

  std::vector<Coluna> colunas;
  for (const auto& definicao : itens(pesquisa.campos)) {
    Coluna c;
    auto branco = definicao.find(' ');
    c.tipo = text::to_upper(definicao.empty() ? 'C' : definicao[0]);
    auto compilada = expr::compile(branco == std::string::npos ? definicao : definicao.substr(branco + 1));
    if (!compilada) return compilada.error();
    c.expressao = std::move(*compilada);
    colunas.push_back(std::move(c));
  }
  std::optional<expr::Expression> filtro;
  if (!text::trim(pesquisa.filtro).empty()) {
    auto compilado = expr::compile(pesquisa.filtro);
    if (!compilado) return compilado.error();
    filtro = std::move(*compilado);
  }

  Linhas linhas(session, **tabela, std::move(colunas), itens(pesquisa.indices), std::move(filtro));
  std::optional<Value> escolhido;
  if (linhas.count() > 0) {
    platform::ui::Picker janela{pesquisa.titulo, itens(pesquisa.titulos)};
    if (auto linha = session.ui().pick_row(janela, linhas)) {
      if (auto ido = (*tabela)->go(linhas.registro(*linha)); !ido) return ido.error();
      auto chave = pesquisa.campo_chave.empty() ? (*tabela)->get(0) : (*tabela)->get(pesquisa.campo_chave);
      if (!chave) return chave.error();
      escolhido = std::move(*chave);
    }
  }
  if (pesquisa.fecha_cursor) dados.close(pesquisa.cursor);
  return escolhido;
}

}  // namespace keldora::library
