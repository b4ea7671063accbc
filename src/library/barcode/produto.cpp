/*
 * Creates new product barcodes from the cadseq counter, turns a code that was read into a
 * product's barcode, and finds the image name of an instruction. leituraBarraChassi takes a
 * chassis code apart, passes its product part through leituraBarra and puts the pieces together
 * again; a code without the mark goes to leituraBarra as it is. Options come from the current
 * records of CADDES, CADUSU and CENTRO_CUSTO, where a missing area or field counts as off. The
 * queries use unique aliases so they do not replace the host's own areas.
 */
#include "library/barcode/produto.h"

#include <cmath>
#include <filesystem>

#include "library/barcode/consulta_barras.h"
#include "library/validation/digitos.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using barras::ConsultaBarras;
using platform::Session;
using platform::Value;

namespace {

std::string padl(std::string_view s, std::size_t width, char fill = '0') {
  if (s.size() >= width) return std::string(s);
  return std::string(width - s.size(), fill) + std::string(s);
}

// A number is rounded to a whole one and written without decimals, so 789.0 becomes "789".
std::string sem_brancos(const Value& v) {
  if (v.is_number()) {
    double n = v.number();
    return std::to_string(static_cast<long long>(std::llround(n)));
  }
  return std::string(text::trim(v.text_or()));
}

// A field of the current record of a work area the host keeps positioned; nullopt when the
// area, its record or the field is missing.
std::optional<Value> campo_atual(Session& session, std::string_view alias, std::string_view field) {
  tables::Table* t = tables::data_session(session).find(alias);
  if (!t || t->eof() || t->bof()) return std::nullopt;
  auto v = t->get(field);
  if (!v) return std::nullopt;
  return *v;
}

bool logico_atual(Session& session, std::string_view alias, std::string_view field) {
  auto v = campo_atual(session, alias, field);
  return v && v->logical_or(false);
}

bool existe(Session& session, std::string_view file) {
  auto path = session.paths().resolve(file);
  std::error_code ec;
  return path && std::filesystem::exists(*path, ec);
}

bool achou(const platform::Result<bool>& r) { return r && *r; }

std::string alias_unico() { return "_" + platform::unique_name(); }

void fecha(Session& session, const std::string& alias) { tables::data_session(session).close(alias); }

void informa(Session& session, const std::string& mensagem, ui::Icon icon) {
  session.message(ui::MessageBox{mensagem, {}, icon, ui::Buttons::Ok, 1});
}

// The counter window: it sets mok to let the generation go on.
bool janela_do_contador_permite(Session& session) {
  auto level = session.variables().enter();
  session.variables().declare_private("mok");
  session.variables().assign("mok", Value(false));
  if (session.routines().find("formEan")) (void)session.routines().call(session, "formEan", {});
  // mok starts as false, so a missing formEan, or one that leaves mok alone, refuses to go on.
  return session.variables().logical("mok").value_or(false);
}

}  // namespace

Value GERANOVABARRA(Session& session) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  ConsultaBarras q(session);
  if (!q.conectada()) return Value(false);
  const std::string empresa = alias_unico();
  if (!q.executa("SELECT pais, ean FROM cadusu WHERE centro = ?pOrigem ORDER BY empre", empresa)) return Value(false);
  auto pais = q.primeiro(empresa, "pais");
  auto ean = q.primeiro(empresa, "ean");
  fecha(session, empresa);
  const std::string prefixo = padl(pais ? sem_brancos(*pais) : std::string(), 3) + (ean ? sem_brancos(*ean) : "");
  // The prefix and the counter share 12 digits. With pais 789 and ean 12345 the prefix has 8, so n
  // is 4 and the highest counter value is 9999. A prefix that fills the 12 digits leaves maior at
  // 0, and the limit test below then stops the loop.
  const int n = 12 - static_cast<int>(prefixo.size());
  const double maior = n > 0 ? std::pow(10.0, n) - 1 : 0;

  const std::string contador = alias_unico(), achado = alias_unico();
  std::optional<std::string> livre;
  if (!q.conexao()->iniciaTransacao(session)) {
    q.conexao()->exibeExcessao(session);
    return Value(false);
  }
  // Each turn takes one counter value and ends the search if neither cadpro nor cadkit has the
  // resulting code. A code in use leads to another turn, and a failed query leaves livre empty.
  for (;;) {
    if (!q.executa("SELECT barra FROM cadseq", contador)) break;
    double ultimo = q.primeiro(contador, "barra").value_or(Value(0.0)).number_or(0);
    if (ultimo + 1 > maior) {
      if (!janela_do_contador_permite(session)) break;
      // The window may have let it go on without making room: a counter past the highest would
      // give a code longer than 13 digits.
      if (!q.executa("SELECT barra FROM cadseq", contador)) break;
      if (q.primeiro(contador, "barra").value_or(Value(0.0)).number_or(0) + 1 > maior) break;
    }
    // One statement takes the next value, so two stations never read the same one.
    if (!q.executa("UPDATE cadseq SET barra = barra + 1")) break;
    if (!q.executa("SELECT barra FROM cadseq", contador)) break;
    ultimo = q.primeiro(contador, "barra").value_or(Value(0.0)).number_or(0);
    std::string numero = std::to_string(static_cast<long long>(std::llround(ultimo)));
    // With that prefix and a counter of 42, VERIF receives "789123450042".
    const std::string candidato = VERIF(prefixo + padl(numero, n > 0 ? static_cast<std::size_t>(n) : 0));
    q.parametro("lsBarraCandidata", Value(candidato));
    if (!q.executa("SELECT barra FROM cadpro WHERE barra = ?lsBarraCandidata", achado)) break;
    // The answer is kept before the next query, because both write to the same alias.
    bool em_produto = q.primeiro(achado, "barra").has_value();
    if (!q.executa("SELECT barra FROM cadkit WHERE barra = ?lsBarraCandidata", achado)) break;
    if (!em_produto && !q.primeiro(achado, "barra")) {
      livre = candidato;
      break;
    }
  }
  // Counter values taken stay taken, whatever ended the loop.
  if (!q.conexao()->confirmaTransacao(session)) q.conexao()->exibeExcessao(session);
  fecha(session, contador);
  fecha(session, achado);
  return livre ? Value(*livre) : Value(false);
}

Value leituraBarra(Session& session, std::string_view tsbarra) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  const std::string codigo(text::trim(tsbarra));
  ConsultaBarras q(session);
  if (!q.conectada()) return Value(false);
  const std::string resultado = alias_unico();

  // Stock kept by reference: the code read is replaced by the barcode of the record with the same
  // refer and blank vr and tp. In this branch a failed query and a missing record both give an
  // empty text, while the failed queries further down give false.
  if (logico_atual(session, "CADDES", "estoqrefer")) {
    q.parametro("lsBarra", Value(padl(codigo, 13)));
    if (!q.executa("SELECT b.barra FROM cadpro a JOIN cadpro b ON b.refer = a.refer "
                   "WHERE a.barra = ?lsBarra AND COALESCE(TRIM(b.vr), '') = '' AND COALESCE(TRIM(b.tp), '') = ''",
                   resultado))
      return Value(std::string());
    auto base = q.primeiro(resultado, "barra");
    fecha(session, resultado);
    if (!base) {
      informa(session,
              text::lit("Produto não cadastrado. Deve existir a referência cadastrada sem Variação e Tipo."),
              ui::Icon::Information);
      return Value(std::string());
    }
    return Value(std::string(text::trim(base->text_or())));
  }

  const bool digito = logico_atual(session, "CADDES", "digitverif");
  // The last character is dropped as the check digit before the search; an empty code is left
  // alone, since there is nothing to cut.
  const std::string chave = digito && !codigo.empty() ? codigo.substr(0, codigo.size() - 1) : codigo;
  q.parametro("lsBarra", Value(chave));
  // The additional codes of cadprobarra come first; mascabarra is searched when none of them
  // matches.
  if (!q.executa("SELECT p.barra FROM cadprobarra b JOIN cadpro p ON p.refer = b.refer AND p.vr = b.vr "
                 "AND p.tp = b.tp WHERE b.barra = ?lsBarra",
                 resultado))
    return Value(false);
  std::optional<Value> adicional = q.primeiro(resultado, "barra");
  Value saida;
  if (adicional) {
    saida = *adicional;
  } else {
    // The search text has 20 characters, padded with zeros on the left. An 8-character code with
    // atroz.txt present loses its last one, so "12345678" becomes 13 zeros and "1234567".
    std::string normalizado;
    if (digito)
      normalizado = padl(chave, 20);
    else if (codigo.size() == 8 && existe(session, "atroz.txt"))
      normalizado = padl(codigo.substr(0, 7), 20);
    else
      normalizado = padl(codigo, 20);
    q.parametro("lsMascara", Value(normalizado));
    if (!q.executa("SELECT barra, mascabarra, modelean FROM cadpro WHERE mascabarra = ?lsMascara", resultado))
      return Value(false);
    auto barra = q.primeiro(resultado, "barra");
    if (barra) {
      const std::string mascara = q.primeiro(resultado, "mascabarra").value_or(Value(std::string())).text_or();
      const bool proprio = logico_atual(session, "CADUSU", "utilieanp") &&
                           text::trim(campo_atual(session, "CADUSU", "eanpropr").value_or(Value()).text_or()) == "B";
      if (proprio && !text::trim(mascara).empty()) {
        double modelo = q.primeiro(resultado, "modelean").value_or(Value(0.0)).number_or(0);
        // The mask is cut to its last characters, as many as modelean says, or 13 when that is not
        // positive: a modelean of 8 keeps the last 8 of 20.
        std::size_t largura = modelo > 0 ? static_cast<std::size_t>(modelo) : 13;
        std::string m = mascara.size() > largura ? mascara.substr(mascara.size() - largura) : mascara;
        saida = Value(std::string(text::trim(m)));
      } else {
        saida = *barra;
      }
    } else if (codigo.size() <= 13) {
      // No product matched, so the code itself is given back, and a text result does not prove
      // that the product exists. "1234" becomes nine zeros and "1234"; with digitverif on, the
      // first 12 of those characters go through VERIF again.
      std::string s = padl(codigo, 13);
      if (digito) s = VERIF(s.substr(0, 12));
      saida = Value(s);
    } else {
      saida = Value(normalizado);
    }
  }
  fecha(session, resultado);
  return saida;
}

namespace {

std::string marca_do_chassi(Session& session) {
  auto v = campo_atual(session, "CENTRO_CUSTO", "marcachass");
  std::string m = v ? v->text_or() : std::string();
  return m.empty() ? std::string() : m.substr(0, 1);
}

bool comeca_com_marca(Session& session, std::string_view codigo) {
  const std::string marca = marca_do_chassi(session);
  // An empty or blank mark in CENTRO_CUSTO turns chassis codes off, and no code then counts as
  // one.
  return !marca.empty() && marca != " " && !codigo.empty() && codigo.substr(0, 1) == marca;
}

}  // namespace

std::string leituraBarraConjunto(Session& session, std::string_view tsbarra) {
  if (!comeca_com_marca(session, tsbarra)) return "    ";
  // A chassis code is the mark, four characters of the set and then the product. With the mark
  // "X", "X0012789" has the set "0012" and the product "789"; "0000" stands for no set and gives
  // four blanks.
  std::string conjunto(tsbarra.substr(1, 4));
  return conjunto == "0000" ? "    " : conjunto;
}

std::string leituraBarraProduto(Session& session, std::string_view tsbarra) {
  if (!comeca_com_marca(session, tsbarra)) return std::string(tsbarra);
  // Five characters or fewer hold no product part, so the result is empty.
  return tsbarra.size() > 5 ? std::string(tsbarra.substr(5)) : std::string();
}

Value leituraBarraChassi(Session& session, std::string_view tsbarra, std::string_view tscampovalida) {
  static const std::pair<const char*, const char*> operacoes[] = {
      {"MODELO1AVENDA", "chassVen1A"},   {"MODELO1ADEVOLUCAO", "chassDev1A"}, {"SERIEDVENDA", "chassVenSD"},
      {"SERIEDDEVOLUCAO", "chassDevDS"}, {"TRANSFERENCIA", "chassTrans"},      {"SETOR", "chassSetor"},
      {"PRODUCAO", "chassProdu"},        {"ESTOQUE", "chassEstoq"}};
  const bool chassi = comeca_com_marca(session, tsbarra);
  std::string campo(text::trim(tscampovalida));
  if (!campo.empty()) {
    // A known operation name is replaced by its flag field in CENTRO_CUSTO; other texts are used
    // as the field name directly.
    for (const auto& [nome, flag] : operacoes)
      if (text::iequals(campo, nome)) campo = flag;
    // With the flag on, a code without the mark is refused. A blank tscampovalida skips this
    // check.
    if (logico_atual(session, "CENTRO_CUSTO", campo) && !chassi) {
      informa(session, text::lit("Código de barras informado não é o chassi do produto."), ui::Icon::Exclamation);
      return Value(false);
    }
  }
  if (!chassi) return leituraBarra(session, tsbarra);
  Value produto = leituraBarra(session, leituraBarraProduto(session, tsbarra));
  // A failed query of the product part leaves nothing to join.
  if (!produto.is_text()) return Value(false);
  // The product part is replaced by the barcode found for it, and a set of "0000" comes out as
  // four blanks.
  return Value(marca_do_chassi(session) + leituraBarraConjunto(session, tsbarra) + produto.text());
}

std::string GETIMAGEMCOMPOSICAO(Session& session, std::string_view tsinstrucao, int tisequencia) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  tables::Table* instrucoes = data.find("CADINSTRUCOES");
  if (!instrucoes) return {};
  // A second opening, so the host's record pointer and order stay as they are.
  tables::OpenOptions options;
  options.alias = alias_unico();
  if (!data.select(0)) return {};
  std::string nome;
  tables::Table* copia = nullptr;
  if (instrucoes->is_cursor()) {
    copia = instrucoes;  // a result set cannot be opened twice: search it and put it back
  } else {
    auto aberta = data.use(instrucoes->path(), options, true);
    if (!aberta) return {};
    copia = *aberta;
  }
  // Position and order are kept because a result set is searched in place and the host expects to
  // find it unchanged.
  const auto volta = copia->recno();
  const auto ordem = copia->order();
  if (copia->set_order("IDXINSTR") && achou(copia->seek(Value(std::string(tsinstrucao))))) {
    int conta = 0;
    // Goes through IMG1, IMG2 and so on until a field does not exist, counting those that are
    // true. With IMG1 and IMG3 true and IMG2 false, sequence 2 gives "IMG_COMPO03.BMP". A sequence
    // below 1 or above the count gives an empty name.
    for (int i = 1; nome.empty(); ++i) {
      auto v = copia->get("IMG" + std::to_string(i));
      if (!v) break;
      if (v->logical_or(false) && ++conta == tisequencia) nome = "IMG_COMPO" + padl(std::to_string(i), 2) + ".BMP";
    }
  }
  if (copia == instrucoes) {
    (void)copia->set_order(ordem);
    (void)copia->go(volta);
  } else {
    data.close(options.alias);
  }
  return nome;
}

}  // namespace keldora::library
