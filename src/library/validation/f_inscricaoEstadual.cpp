/*
 * Ties one registration to its state's rule table and answers whether its check digits hold. Init
 * normalizes both inputs, looks up the rule and records in falha_ whatever prevents a check;
 * valida then either reports that failure or runs inscricao::analisa on the stored text. Callers
 * by name reach both methods through call and read the normalized inputs through get.
 */
#include "library/validation/f_inscricaoEstadual.h"

#include "library/format/text.h"
#include "platform/text/text.h"

namespace keldora::library {

using platform::Value;
using platform::text::lit;

// The failure is kept here as well as in excessao, so that valida can report it again once
// excessao has been cleared.
void f_inscricaoEstadual::falha(std::string mensagem, const char* codigo) {
  falha_ = Falha{std::move(mensagem), codigo};
  excessao()->setExcessao(falha_->mensagem, sInscricao_, falha_->codigo);
}

void f_inscricaoEstadual::Init(std::string_view tsuf, std::string_view tsinscricao) {
  iniciado_ = true;
  falha_.reset();
  sUf_ = platform::text::upper(platform::text::trim(tsuf));
  sInscricao_ = MASCARA(tsinscricao);
  // Points into the static table behind regras(), so the object owns nothing here; null means a
  // state without a table.
  regra_ = inscricao::regra_do_estado(sUf_);
  if (sUf_.empty()) return falha(lit("UF não informada para a inscrição estadual."), "UF");
  if (!regra_) return falha(lit("UF desconhecida para a inscrição estadual: ") + sUf_ + ".", "UF");
  if (sInscricao_.empty()) return falha(lit("Inscrição estadual não informada."), "VAZIA");
  // Exempt taxpayers write ISENTO in the registration's place: there is no number to check.
  if (platform::text::iequals(sInscricao_, "ISENTO"))
    return falha(lit("ISENTO não é um número de inscrição estadual: o contribuinte isento não tem inscrição a validar."),
                 "ISENTO");
  // Only a bad character or a wrong length is recorded as a failure. A wrong prefix or check digit
  // leaves falha_ empty and just makes valida answer false.
  auto resultado = inscricao::analisa(*regra_, sInscricao_);
  if (resultado == inscricao::Resultado::CaractereInvalido)
    return falha(lit("A inscrição estadual de ") + sUf_ + lit(" tem caracteres que não são dígitos: ") + sInscricao_ + ".",
                 "CARACTERE");
  if (resultado == inscricao::Resultado::TamanhoErrado) {
    // The leading P is not a digit: P0110042430 is reported with 10. Reading [0] relies on the
    // empty text having returned above.
    std::size_t digitos = sInscricao_.size() - (platform::text::to_upper(sInscricao_[0]) == 'P' ? 1 : 0);
    return falha(lit("A inscrição estadual de ") + sUf_ + " tem " + inscricao::tamanhos(*regra_) + "; a informada tem " +
                     std::to_string(digitos) + lit(digitos == 1 ? " dígito." : " dígitos."),
                 "TAMANHO");
  }
}

bool f_inscricaoEstadual::valida() {
  // Without Init regra_ is still null; recording a failure here makes the next test return before
  // it is dereferenced.
  if (!iniciado_) falha(lit("UF não informada para a inscrição estadual."), "UF");
  if (falha_) {
    // Shown and cleared since: the object still cannot check anything, so say it again.
    if (!excessao()->ocorreuExcessao()) excessao()->setExcessao(falha_->mensagem, sInscricao_, falha_->codigo);
    return false;
  }
  return inscricao::analisa(*regra_, sInscricao_) == inscricao::Resultado::Valida;
}

std::optional<Value> f_inscricaoEstadual::get(std::string_view member) const {
  if (platform::text::iequals(member, "sUf")) return Value(sUf_);
  if (platform::text::iequals(member, "sInscricao")) return Value(sInscricao_);
  return f_pravix::get(member);
}

std::optional<Value> f_inscricaoEstadual::call(platform::Session&, std::string_view method, platform::Arguments& args) {
  if (platform::text::iequals(method, "Init")) {
    // A registration kept in a numeric field is read as the digits it shows.
    Init(args.text(0), args[1].is_number() ? std::to_string(static_cast<long long>(args[1].number())) : args.text(1));
    return Value(true);
  }
  if (platform::text::iequals(method, "valida")) return Value(valida());
  return std::nullopt;
}

}  // namespace keldora::library
