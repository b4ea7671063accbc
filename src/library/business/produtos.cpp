/*
 * Gathers helpers on products and raw materials that keep no state of their own: they work from
 * the session's variables, its open tables and its database connection. The picture look-ups try
 * file names in order, and the description look-ups either position a local table or run a query,
 * depending on pbManterPadrao. The two filter functions return pieces of SQL that begin with a
 * blank, for the caller to append to a condition. The conversion checks the user, asks, and then
 * drives a component created by its class name, so the class defined here serves only when no
 * other holds that name.
 */
#include "library/business/produtos.h"

#include <array>

#include "database/dialect.h"
#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "framework/base/f_pravix.h"
#include "library/business/consulta.h"
#include "platform/files/file_ops.h"
#include "platform/session/session_values.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace files = platform::files;
namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// A part of a file name: no separator, drive mark or wildcard, which would send the look-up into
// another folder or make it a pattern.
bool parte_de_nome(std::string_view s) {
  // Characters below 32 are refused as well. The cast matters: where char is signed, an accented
  // letter is negative and would otherwise count as below 32. An empty text passes, so the callers
  // test for that themselves.
  for (char c : s)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 32)
      return false;
  return true;
}

// For the reference "123" and the variation "01" in the folder Img the order is Img\Img12301,
// Img\12301, Img\Img123, Img\123, all with .Bmp and then all with .Jpg. The first file that exists
// wins, so a bitmap of the plain reference comes before a JPEG of the variation. A variation that
// is not a text, like the default false, is ignored.
std::string existe_imagem(Session& session, std::string_view pasta, const Value& referencia, const Value& variacao) {
  if (!referencia.is_text() || text::trim(referencia.text()).empty()) return {};
  std::string refer(text::trim(referencia.text()));
  std::string vr = variacao.is_text() ? std::string(text::trim(variacao.text())) : std::string();
  // The reference is part of every candidate name, so one that does not fit a file name ends the
  // search at once.
  if (!parte_de_nome(refer)) return {};
  const std::string base = std::string(pasta) + "\\";
  std::vector<std::string> candidatos;
  // A variation that cannot be in a file name has no picture of its own.
  if (!vr.empty() && parte_de_nome(vr)) candidatos = {base + "Img" + refer + vr, base + refer + vr};
  candidatos.push_back(base + "Img" + refer);
  candidatos.push_back(base + refer);
  for (const char* extensao : {".Bmp", ".Jpg"})
    for (const auto& c : candidatos)
      if (files::exists(session.paths(), c + extensao)) return c + extensao;
  return {};
}

// The key of an open table's tag made of a field padded to its width, followed by more text.
std::string chave(const tables::Table& t, std::string_view campo, std::string_view valor, std::string_view resto) {
  // With a field 6 wide, the value "123" and the language "PT" give "123   PT", as the tag's key
  // joins the padded field and the language. The max keeps a value longer than the field whole
  // instead of cutting it. If the field is not found, no blanks are added.
  std::string k(text::rtrim(valor));
  if (auto i = t.field_index(campo)) k.resize(std::max(k.size(), static_cast<std::size_t>(t.fields()[*i].length)), ' ');
  return k + std::string(text::rtrim(resto));
}

// The description table of the look-ups: on local tables the open table positioned on its tag,
// otherwise the rows read into a result set of its name.
bool descricao(Session& session, std::string_view tabela, std::string_view cursor, std::string_view campo,
               std::string_view tag, std::string_view valor, std::string_view idioma) {
  auto& data = tables::data_session(session);
  // On local tables the table must already be open: it is only positioned, and its order stays on
  // the tag afterwards.
  if (platform::SessionValues(session.variables()).pbManterPadrao()) {
    tables::Table* t = data.find(tabela);
    if (!t) {
      aviso(session, text::lit("Alias '") + text::upper(tabela) + text::lit("' não encontrado."), ui::Icon::Stop);
      return false;
    }
    auto ordem = t->set_order(tag);
    // A failure to select the tag is passed on as the result of the search, so both failures are
    // shown in one place. A key that is not found is no failure: the function still returns true,
    // and the caller must look at the table's position.
    auto achou = ordem ? t->seek(Value(chave(*t, campo, valor, idioma))) : platform::Result<bool>(ordem.error());
    if (!achou) {
      aviso(session, achou.error().message, ui::Icon::Stop);
      return false;
    }
    return true;
  }
  // The guard keeps the selected work area, which reading the result set could change. The value
  // and the language go in as parameters, while the table and field names are joined into the text
  // and so must be fixed names, as those of the two callers are.
  auto area = data.guard();
  Consulta consulta(session);
  consulta.parametro("tsValorDescricao", Value(std::string(text::rtrim(valor))));
  consulta.parametro("tsIdiomaDescricao", Value(std::string(text::rtrim(idioma))));
  return consulta.executa("SELECT * FROM " + std::string(tabela) + " WHERE " + std::string(campo) +
                              " = ?tsValorDescricao AND idiom = ?tsIdiomaDescricao",
                          cursor);
}

// An error, a null or a value of another type all become an empty text.
std::string texto(const platform::Result<Value>& v) { return v && v->is_text() ? v->text() : std::string(); }

// Reads the row the table is already on, without searching. A table that is not open, or one
// standing before the first or after the last row, gives an empty text.
std::string campo_de(Session& session, std::string_view alias, std::string_view campo) {
  tables::Table* t = tables::data_session(session).find(alias);
  if (!t || t->eof() || t->bof()) return {};
  return texto(t->get(campo));
}

// The session's command builder, as the suite's own queries get it: poComandoBD, else that of
// poConexaoBD, else a new connection's.
platform::ObjectRef construtor(Session& session) {
  // Each step runs only when the one before gave nothing. A poConexaoBD that is not an f_conexaoBD
  // is passed over, not an error. The result may still be null when no connection can be made, and
  // the callers have to handle that.
  platform::SessionValues valores(session.variables());
  platform::ObjectRef c = valores.poComandoBD();
  if (!c)
    if (auto conexao = std::dynamic_pointer_cast<database::f_conexaoBD>(valores.poConexaoBD())) c = conexao->comandoBD();
  if (!c)
    if (auto conexao = database::new_connection(session)) c = conexao->comandoBD();
  return c;
}

// The back end's text of "field is false".
std::string logico_falso(Session& session, const std::string& campo) {
  // Without a builder the plain comparison: a bare field name would mean the opposite.
  platform::ObjectRef c = construtor(session);
  if (!c) return campo + " = 0";
  Arguments args({Value(campo), Value(false)});
  // The builder is called by method name, so any class that answers getStringLogico will do. An
  // error, another type or a blank text falls back to the plain comparison, as with no builder at
  // all: "cr.naoexibeps = 0".
  auto v = c->call(session, "getStringLogico", args);
  return v && v->is_text() && !text::trim(v->text()).empty() ? v->text() : campo + " = 0";
}

// The first three characters of a field: LEFT(field, 3), which SQLite (and so the local tables)
// reads as a keyword; there it is SUBSTR(field, 1, 3).
std::string tres_primeiros(Session& session, const std::string& campo) {
  // Only a builder of the class f_comandoBD can tell its dialect; with none, or with one of
  // another class, LEFT is used.
  auto c = std::dynamic_pointer_cast<database::f_comandoBD>(construtor(session));
  if (c && c->dialect() == database::Dialect::SQLite) return "SUBSTR(" + campo + ", 1, 3)";
  return "LEFT(" + campo + ", 3)";
}

std::string filtro(std::string_view conectivo, std::string_view lista, const std::string& campo) {
  if (text::trim(lista).empty()) return {};
  return " " + std::string(conectivo) + " not " + campo + " in " + std::string(lista);
}

// "cr" gives "cr."; a blank name gives an empty text, so that the field stands without a
// qualifier.
std::string prefixo(std::string_view cursor) {
  std::string c(text::trim(cursor));
  return c.empty() ? c : c + ".";
}

// The least converter of raw materials into products: every CADMAT row whose material, variation
// and type cadpro does not hold yet becomes a product with the same description, class, group and
// unit, the material's cost as its price; all in one transaction, so a failure adds nothing.
class f_converteCadMatCadPro : public framework::f_pravix {
 public:
  std::string class_name() const override { return "f_converteCadMatCadPro"; }
  // The methods are reached by name, in either case of letters; names not handled here go to the
  // base class. converteInsumoParaProduto uses these three and no others.
  std::optional<Value> call(Session& session, std::string_view method, Arguments& args) override {
    if (text::iequals(method, "processa")) return Value(processa(session));
    if (text::iequals(method, "ocorreuExcessao")) return Value(excessao()->ocorreuExcessao());
    if (text::iequals(method, "exibeExcessao")) {
      excessao()->exibeExcessao(session);
      return Value(true);
    }
    return f_pravix::call(session, method, args);
  }

  bool processa(Session& session) {
    // Clears what an earlier run left, so that ocorreuExcessao speaks of this run only.
    excessao()->inicializaExcessao();
    auto conexao = database::new_connection(session);
    if (!conexao) {
      excessao()->setExcessao(text::lit("Não foi possível conectar ao banco de dados."));
      return false;
    }
    // Used by all three steps: hands the connection's exception to this object, where
    // exibeExcessao finds it, and rolls back. The result of the roll-back is ignored, as the run
    // has failed already.
    auto falhou = [&] {
      excessao()->setExcessao(std::static_pointer_cast<framework::Exception>(conexao->excessao()));
      (void)conexao->cancelaTransacao(session);
      return false;
    };
    // Null, empty and blank count as the same, and surrounding blanks do not matter. In SQL a null
    // never equals a null, so without COALESCE a material with a null variation would never match
    // its product and would be added again on every run.
    auto igual = [](const char* a, const char* b) {
      return "COALESCE(TRIM(" + std::string(a) + "), '') = COALESCE(TRIM(" + b + "), '')";
    };
    // A single INSERT from a SELECT does all the work in the database. Materials with a blank code
    // are left out. The column lists pair by position, so refer takes mater and prent takes precu;
    // a column added to one list needs its partner at the same place in the other.
    const std::string comando =
        "INSERT INTO cadpro (refer, vr, tp, descr, class, grupo, unid, prent)"
        " SELECT m.mater, m.vr, m.tp, m.descr, m.class, m.grupo, m.unid, m.precu FROM cadmat m"
        " WHERE COALESCE(TRIM(m.mater), '') <> '' AND NOT EXISTS (SELECT 1 FROM cadpro p WHERE " +
        igual("p.refer", "m.mater") + " AND " + igual("p.vr", "m.vr") + " AND " + igual("p.tp", "m.tp") + ")";
    if (!conexao->iniciaTransacao(session)) return falhou();
    if (!conexao->executa(session, comando)) return falhou();
    // A failed confirmation goes through falhou too: true is returned only once the rows are
    // confirmed.
    if (!conexao->confirmaTransacao(session)) return falhou();
    return true;
  }
};

}  // namespace

std::string existeImagemProduto(Session& session, const Value& tsRefer, const Value& tsVariacao) {
  return existe_imagem(session, "Img", tsRefer, tsVariacao);
}

std::string existeImagemInsumo(Session& session, const Value& tsRefer, const Value& tsVariacao) {
  return existe_imagem(session, "ImgInsumo", tsRefer, tsVariacao);
}

// The tag's key is refer, padded to its width, followed by the language; chave builds it from the
// two values.
bool descricaoProduto(Session& session, std::string_view tsRefer, std::string_view tsIdioma) {
  return descricao(session, "cadprodescricao", "cadprodescricao", "refer", "idxRefer", tsRefer, tsIdioma);
}

bool descricaoVariacao(Session& session, std::string_view tsVariacao, std::string_view tsIdioma) {
  return descricao(session, "cadprovDescricao", "cadproVDescricao", "vr", "idxVR", tsVariacao, tsIdioma);
}

// The kind of item is told from the current table's structure: a character field refer means a
// product, anything else a raw material. With no current table the text comes from cadmat. cadpro
// or cadmat must already be on the item's row, because nothing is searched here.
std::string descricaoImpressao(Session& session) {
  tables::Table* item = tables::data_session(session).current();
  auto e_texto = [&](std::string_view campo) {
    auto i = item ? item->field_index(campo) : std::nullopt;
    return i && item->fields()[*i].type == 'C';
  };
  if (e_texto("refer")) {
    if (item->field_index("descrProdu")) {
      std::string propria = texto(item->get("descrProdu"));
      // The text is returned with its blanks; trimming serves only to see whether the item has a
      // description of its own.
      if (!text::trim(propria).empty()) return propria;
    }
    return campo_de(session, "cadpro", "descr");
  }
  return campo_de(session, "cadmat", "descr");
}

// With the result set "cr", the list "('001')" and no field given, the result after "AND" is " AND
// not LEFT(cr.empre, 3) in ('001')", or the SUBSTR form on SQLite. A field given by the caller is
// compared whole, not cut to three characters.
std::string filtroCentro(Session& session, std::string_view tsConectivo, std::string_view tsCursor,
                         std::string_view tsCampo) {
  const std::string lista = session.variables().text("psListaCentro_ac").value_or(std::string());
  // The default field takes the result set's name inside the function, where it can be read.
  const std::string campo = text::trim(tsCampo).empty() ? tres_primeiros(session, prefixo(tsCursor) + "empre")
                                                        : prefixo(tsCursor) + std::string(text::trim(tsCampo));
  return filtro(tsConectivo, lista, campo);
}

std::string filtroEmpresa(Session& session, std::string_view tsConectivo, std::string_view tsCursor,
                          std::string_view tsCampo) {
  const std::string lista = session.variables().text("psListaEmpresa_ac").value_or(std::string());
  const std::string campo = prefixo(tsCursor) + (text::trim(tsCampo).empty() ? "empre" : std::string(text::trim(tsCampo)));
  std::string condicao = filtro(tsConectivo, lista, campo);
  static const std::array<std::string_view, 5> kMovimentos = {"movite", "movto", "ctarec", "cr", "mv"};
  // The name is trimmed and lowered for the comparison alone; the condition itself uses the name
  // as the caller wrote it.
  const std::string cursor = text::lower(text::trim(tsCursor));
  bool movimento = false;
  for (auto m : kMovimentos) movimento = movimento || cursor == m;
  // Both windows must be closed for the rows to be hidden; one open window is enough to show them.
  // This part does not depend on the list: for "movto" with an empty list the plain form is " AND
  // movto.naoexibeps = 0".
  if (movimento && !janelaAberta(session, "form_pesquisa2nfcemanutencaopes01") &&
      !janelaAberta(session, "form_pesquisa2nfemanutencaopes02"))
    condicao += " " + std::string(tsConectivo) + " " + logico_falso(session, prefixo(tsCursor) + "naoexibeps");
  return condicao;
}

bool janelaAberta(Session& session, std::string_view nome) { return session.variables().object(nome) != nullptr; }

void converteInsumoParaProduto(Session& session) {
  const std::string marcador = session.settings().get_or("negocio", "marcadorUsuarioPrivilegiado", "");
  const std::string usuario = platform::SessionValues(session.variables()).pUsuario();
  // Every name begins with an empty marker, so the empty() test has to be there: without it, a
  // missing setting would let every user through.
  if (marcador.empty() || !usuario.starts_with(marcador)) {
    aviso(session, text::lit("Usuário sem permissão para executar esta rotina."), ui::Icon::Information);
    return;
  }
  auto resposta = session.message(ui::question(
      text::lit("Esta rotina converte os Registros das Tabelas de Insumo para as Tabelas de Produto.Deseja continuar?")));
  if (resposta != ui::Answer::Yes) return;
  // The component is created by name and used only through call, so a class of the suite can take
  // the place of the one here if it answers the same three methods.
  platform::ObjectRef conversor = session.classes().create(session, "f_converteCadMatCadPro");
  if (!conversor) {
    aviso(session, text::lit("O componente f_converteCadMatCadPro não está disponível."), ui::Icon::Stop);
    return;
  }
  Arguments nenhum;
  auto feito = conversor->call(session, "processa", nenhum);
  auto ocorreu = conversor->call(session, "ocorreuExcessao", nenhum);
  // Success needs both: processa answering true and no exception recorded. A recorded exception is
  // shown by the component itself; a failure without one gets the general message, so the user is
  // told in either case.
  if (!feito || !feito->logical_or(false) || (ocorreu && ocorreu->logical_or(false))) {
    if (ocorreu && ocorreu->logical_or(false)) (void)conversor->call(session, "exibeExcessao", nenhum);
    else aviso(session, text::lit("A conversão não foi feita."), ui::Icon::Stop);
    return;
  }
  aviso(session, text::lit("Fim do processamento."), ui::Icon::Information);
}

void define_converteCadMatCadPro(Session& session) {
  // A name already defined is left alone, so a class defined earlier wins, and calling this twice
  // does no harm.
  if (!session.classes().defined("f_converteCadMatCadPro"))
    session.classes().define("f_converteCadMatCadPro",
                             [](Session&) { return std::make_shared<f_converteCadMatCadPro>(); });
}

}  // namespace keldora::library
