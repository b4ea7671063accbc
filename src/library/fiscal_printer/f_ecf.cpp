/*
 * Answers the calls made on the oEcf object by passing them to a printer port. numeroSerie leaves
 * its outcome in failed_ and message_, and verificaRetorno and mostraMensagem only report that
 * outcome, so they have to follow it on the same object.
 */
#include "library/fiscal_printer/f_ecf.h"

#include "library/fiscal_printer/ecf.h"
#include "platform/session/session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
namespace ui = platform::ui;
using platform::Value;

std::optional<Value> f_ecfInformacao::call(platform::Session& session, std::string_view method,
                                           platform::Arguments& args) {
  if (text::iequals(method, "numeroSerie")) {
    PrinterAnswer answer;
    if (!port_) {
      answer.message = text::lit("Nenhuma impressora fiscal conectada.");
    } else if (port_->brand() != brand_) {
      // The other brand's protocol gets no sensible answer: say so rather than read garbage.
      const std::string esperada = retornaMarcaECF(brand_);
      // A brand_ of 3 is named "DARUMA"; a code without a name is shown as its number.
      answer.message = text::lit("A impressora fiscal conectada não é da marca ") +
                       (esperada.empty() ? std::to_string(brand_) : esperada) + ".";
    } else {
      answer = port_->serial_number();
    }
    failed_ = !answer.ok;
    message_ = answer.message;
    // The slot is written on failure too, so the caller never keeps an older serial in it.
    args.at(0) = Value(answer.ok ? answer.text : std::string());
    return Value(answer.ok);
  }
  if (text::iequals(method, "verificaRetorno")) return Value(failed_);
  if (text::iequals(method, "mostraMensagem")) {
    if (failed_) session.message(ui::MessageBox{message_, "Aviso...", ui::Icon::Stop, ui::Buttons::Ok, 1});
    return Value(true);
  }
  // No value means the method is unknown here, as distinct from a method that answered false.
  return std::nullopt;
}

std::optional<Value> f_ecf::get(std::string_view member) const {
  // Hands out the same shared object each time, which is how a later verificaRetorno sees what
  // numeroSerie left.
  if (text::iequals(member, "informacao")) return Value(platform::ObjectRef(informacao_));
  return Object::get(member);
}

}  // namespace keldora::library
