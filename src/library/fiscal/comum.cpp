/*
 * Supplies the steps an annex generator combines: reading the company record, finding the fiscal
 * folder, writing a file, signing it and reporting the result. The bytes go to disk first, since
 * both the signature and the report's made or not made lists work from the file itself. The
 * product-code rule is chosen once from the company record or a saved option, then applied either
 * as an expression inside a query or directly to one product's fields.
 */
#include "library/fiscal/comum.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/criptografia/f_criptografia.h"
#include "library/format/text.h"
#include "platform/files/file_ops.h"
#include "platform/mem/mem.h"
#include "platform/session/session_values.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library::fiscal {

namespace text = platform::text;
namespace tables = platform::tables;
using platform::Session;
using platform::Value;

// A negative index stands for a column the table lacks, as produced by the field lookups below;
// null and non-text values also give an empty string.
std::string texto(const tables::Table& t, int campo) {
  if (campo < 0) return {};
  auto v = t.get(campo);
  if (!v || !v->is_text()) return {};
  return v->text();
}

// A logical counts as 1 or 0, so a flag such as refbar can be compared with 1 whether it is stored
// as a number or as a logical. Null, text and a missing column give 0.
double numero(const tables::Table& t, int campo) {
  if (campo < 0) return 0;
  auto v = t.get(campo);
  if (!v) return 0;
  if (v->is_number()) return v->number();
  if (v->is_logical()) return v->logical() ? 1 : 0;
  return 0;
}

std::optional<Empresa> empresa(Session& session) {
  tables::Table* t = tables::data_session(session).find("cadUsu");
  if (!t || t->eof()) {
    session.message(platform::ui::information(text::lit("O cadastro da empresa (cadUsu) não está aberto.")));
    return std::nullopt;
  }
  // A missing column becomes -1, which texto and numero turn into an empty text or 0, so an older
  // table layout still yields a record.
  auto campo = [&](std::string_view nome) { return t->field_index(nome).value_or(-1); };
  Empresa e;
  e.cgc = MASCARA(texto(*t, campo("cgc")));
  e.inscr = MASCARA(texto(*t, campo("inscr")));
  e.inscrmunic = texto(*t, campo("inscrmunic"));
  e.razao = texto(*t, campo("razao"));
  e.refbar = numero(*t, campo("refbar")) == 1;
  e.arred = numero(*t, campo("arred")) == 1;
  // The index equals the number in the column name, opTab1 to opTab15, so element 0 stays unused.
  // A missing or non-logical column leaves the price table out of use.
  for (int n = 1; n <= 15; ++n) {
    int i = campo("opTab" + std::to_string(n));
    if (i < 0) continue;
    auto v = t->get(i);
    e.opTab[n] = v && v->is_logical() && v->logical();
  }
  return e;
}

std::string pastaFiscal(Session& session) {
  std::string pasta;
  for (char c : platform::SessionValues(session.variables()).pPastaInicial())
    if (c != '\'') pasta += c;
  // Without a start folder the files go below the current folder.
  if (!pasta.empty() && pasta.back() != '\\') pasta += '\\';
  pasta += "Paf-ecf\\";
  trataDiretorio(session, pasta);
  return pasta;
}

void Relatorio::registra(Session& session, const std::string& caminho) {
  // The disk decides which list gets the path, so call this after the file has been written.
  std::string& lista = platform::files::exists(session.paths(), caminho) ? gerados_ : nao_gerados_;
  lista += " => " + caminho + "\r\n";
}

void Relatorio::mostra(Session& session, bool singular) const {
  std::string mensagem;
  if (!gerados_.empty()) mensagem += text::lit(singular ? "Arquivo Gerado:" : "Arquivos Gerados:") + "\r\n" + gerados_;
  if (!nao_gerados_.empty())
    mensagem += "\r\n" + text::lit(singular ? "Arquivo Não Gerado:" : "Arquivos Não Gerados:") + "\r\n" + nao_gerados_;
  session.message(platform::ui::information(mensagem));
}

bool gravaArquivo(Session& session, const std::string& caminho, std::string_view bytes) {
  auto host = session.paths().resolve(caminho);
  if (!host) return false;
  std::error_code ec;
  // The error code is ignored on purpose: having no earlier file to delete is normal.
  std::filesystem::remove(*host, ec);
  std::FILE* f = std::fopen(host->c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at fclose, so its failure counts too. It stands first
  // in the condition so that the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  // A file cut short would be signed as if whole: it goes away and counts as not made.
  if (!ok) std::filesystem::remove(*host, ec);
  return ok;
}

// Tries three routes in order: the session's object as the known class, any other object through a
// call by method name, and the library's own class when the session has no object.
void assinaArquivo(Session& session, const std::string& caminho) {
  auto objeto = platform::SessionValues(session.variables()).poCriptografia();
  if (auto c = std::dynamic_pointer_cast<framework::f_criptografia>(objeto)) {
    (void)c->insereRegistroEAD(session, caminho);
    return;
  }
  if (objeto) {
    platform::Arguments args({Value(caminho)});
    (void)objeto->call(session, "insereRegistroEAD", args);
    return;
  }
  // Without the host's object the library's own signs with the configured key.
  (void)framework::f_criptografia().insereRegistroEAD(session, caminho);
}

bool insereConteudoPrimeiraLinha(Session& session, std::string_view texto, std::string_view caminho) {
  auto falha = [&](const std::string& mensagem) {
    session.message(platform::ui::information(mensagem));
    return false;
  };
  auto host = session.paths().resolve(caminho);
  if (!host || !std::filesystem::is_regular_file(*host))
    return falha(text::lit("Arquivo não encontrado: ") + std::string(caminho));
  std::ifstream in(*host, std::ios::binary);
  if (!in) return falha(text::lit("Não foi possível ler o arquivo ") + std::string(caminho) + ".");
  std::string conteudo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return falha(text::lit("Não foi possível ler o arquivo ") + std::string(caminho) + ".");
  // Closed before the rename below replaces this same file.
  in.close();
  // Written beside the file and moved over it, so a failure never leaves the file half written.
  auto temporario = *host;
  // The temporary file is in the same folder, so the rename stays within one file system and can
  // replace the original in one step.
  temporario += ".novo";
  std::FILE* f = std::fopen(temporario.c_str(), "wb");
  if (!f) return falha(text::lit("Não foi possível gravar o arquivo ") + std::string(caminho) + ".");
  bool ok = std::fwrite(texto.data(), 1, texto.size(), f) == texto.size() &&
            std::fwrite(conteudo.data(), 1, conteudo.size(), f) == conteudo.size();
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temporario, *host, ec);
  if (!ok || ec) {
    std::filesystem::remove(temporario, ec);
    return falha(text::lit("Não foi possível gravar o arquivo ") + std::string(caminho) + ".");
  }
  return true;
}

// refbar equal to 1 settles the rule before the saved option is looked at. Otherwise m_opcao
// decides: missing or 1 means Barra, another number means ReferenciaFabricante. The cursor name
// has no influence on the choice.
RegraCodigo anexoCodigoProduto(Session& session, std::string_view) {
  tables::Table* usu = tables::data_session(session).find("cadUsu");
  if (usu && !usu->eof() && numero(*usu, usu->field_index("refbar").value_or(-1)) == 1) return RegraCodigo::Referencia;
  // The restore must come before m_opcao is read, since the saved file can supply that variable.
  if (platform::files::exists(session.paths(), "formSaiRom1Opcao.mem"))
    (void)platform::mem::restore(session, "formSaiRom1Opcao.mem");
  auto opcao = session.variables().number("m_opcao");
  if (!opcao || *opcao == 1) return RegraCodigo::Barra;
  return RegraCodigo::ReferenciaFabricante;
}

// With cursor "crs", Referencia gives "crs.refer+crs.vr+crs.tp"; with an empty cursor it gives
// "refer+vr+tp". codigoProduto applies the same rule in C++, so change the two together.
std::string expressaoCodigo(RegraCodigo regra, std::string_view cursor) {
  std::string q = cursor.empty() ? std::string() : std::string(cursor) + ".";
  switch (regra) {
    case RegraCodigo::Referencia: return q + "refer+" + q + "vr+" + q + "tp";
    case RegraCodigo::Barra: return q + "barra";
    default: return "IIF(EMPTY(" + q + "reFab)," + q + "refer+" + q + "vr+" + q + "tp," + q + "reFab)";
  }
}

std::string codigoProduto(RegraCodigo regra, std::string_view refer, std::string_view vr, std::string_view tp,
                          std::string_view barra, std::string_view reFab) {
  if (regra == RegraCodigo::Barra) return std::string(barra);
  // The trim only tests for blanks; a filled reFab is returned with its padding.
  if (regra == RegraCodigo::ReferenciaFabricante && !text::trim(reFab).empty()) return std::string(reFab);
  std::string codigo(refer);
  codigo += vr;
  codigo += tp;
  return codigo;
}

}  // namespace keldora::library::fiscal
