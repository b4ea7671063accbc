/*
 * Keeps the failures of a framework object, tells whether one occurred, shows or logs the latest
 * and clears them. The setters pass through record(), which copies number and message into the
 * object itself and adds the exception to lista_. Database errors first go through a translator,
 * created by class name, that may replace their message. ocorreuExcessao() looks only at the
 * message, and exibeExcessao() ends by clearing unless told to keep. get() and call() offer the
 * same operations by name, ignoring case.
 */
#include "framework/base/f_excessao.h"

#include <filesystem>
#include <fstream>

#include "platform/text/text.h"

namespace keldora::framework {

namespace text = platform::text;
using platform::Value;

namespace {
bool blank(std::string_view s) { return text::trim(s).empty(); }

std::string number_text(int n) { return std::to_string(n); }

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
}  // namespace

std::optional<Value> Exception::get(std::string_view member) const {
  if (text::iequals(member, "ErrorNo")) return Value(ErrorNo);
  if (text::iequals(member, "Message")) return Value(Message);
  if (text::iequals(member, "Tag")) return Value(Tag);
  if (text::iequals(member, "Details")) return Value(Details);
  return std::nullopt;
}

// False means an unknown member or a value of the wrong type, and then nothing changes. A number
// loses its fraction: 12.9 is stored as 12.
bool Exception::set(std::string_view member, const Value& v) {
  if (text::iequals(member, "ErrorNo") && v.is_number()) return ErrorNo = static_cast<int>(v.number()), true;
  if (text::iequals(member, "Message") && v.is_text()) return Message = v.text(), true;
  if (text::iequals(member, "Tag") && v.is_text()) return Tag = v.text(), true;
  if (text::iequals(member, "Details") && v.is_text()) return Details = v.text(), true;
  return false;
}

std::vector<std::shared_ptr<Exception>>& f_excessao::listaExcessao() {
  if (!lista_) lista_.emplace();
  return *lista_;
}

// The object mirrors the latest exception while the list holds the earlier ones too. The list
// shares the exception instead of copying it, so later changes to it show here. Tag is left to the
// callers.
void f_excessao::record(const std::shared_ptr<Exception>& e) {
  ErrorNo = e->ErrorNo;
  Message = e->Message;
  // Recording itself would make the object own itself; its fields are already current.
  if (e.get() != this) listaExcessao().push_back(e);
}

// The new record has number 0, so ErrorNo returns to 0 even if an earlier failure had set it. An
// omitted key or code clears the previous one; a blank message leaves everything untouched.
void f_excessao::setExcessao(std::string_view message, std::optional<std::string_view> key,
                             std::optional<std::string_view> code) {
  if (blank(message)) return;
  auto e = std::make_shared<Exception>();
  e->Message = std::string(message);
  e->Tag = code ? std::string(*code) : std::string();
  record(e);
  Tag = e->Tag;
  sChave_ = key ? std::string(*key) : std::string();
}

void f_excessao::setExcessao(const std::shared_ptr<Exception>& exception, std::optional<std::string_view> key) {
  if (!exception || blank(exception->Message)) return;
  std::string tag = exception->Tag;
  record(exception);
  Tag = tag;
  sChave_ = key ? std::string(*key) : std::string();
}

// Translation comes before the message is read and writes into the caller's array, so the caller
// sees the new text too. Unlike setExcessao(), this leaves Tag and the key as they were.
void f_excessao::setArrayExcessao(platform::Session& session, platform::Array& errors) {
  if (errors.cols() <= 1 || errors.at(1, 1).empty()) return;
  traduzExcessao(session, errors);
  auto e = std::make_shared<Exception>();
  e->ErrorNo = static_cast<int>(errors.at(1, 1).number_or(0));
  e->Message = errors.at(1, 2).text_or();
  record(e);
}

// Only error 1526 is translated. A psBancoDados of "SQL" leads to f_tradutorExcessaoBDSQL; if no
// translator object results, the cast gives null and the message stays as it came.
void f_excessao::traduzExcessao(platform::Session& session, platform::Array& errors) {
  if (errors.at(1, 1).number_or(0) != 1526) return;
  auto back_end = session.variables().text("psBancoDados").value_or("");
  auto translator = session.classes().create(session, "f_tradutorExcessaoBD" + std::string(text::trim(back_end)));
  if (auto* t = dynamic_cast<f_tradutorExcessao*>(translator.get())) t->traduz(errors);
}

bool f_excessao::ocorreuExcessao() const { return !blank(Message); }

std::string f_excessao::trataMensagemExcecaoImpressao(const Exception& r) const {
  std::string out = text::lit("Ocorreu uma falha.\r\n");
  if (r.ErrorNo == 12)
    out += text::lit("Detalhe: Erro nº ") + number_text(r.ErrorNo) + text::lit(" - Variável '") + r.Details +
           text::lit("' não encontrada.");
  else
    out += text::lit("Detalhe: Erro nº") + number_text(r.ErrorNo) + " - " + r.Message;
  return out;
}

// Only the latest number and message are put out, and nothing when no exception was recorded; the
// clearing at the end happens in both cases.
void f_excessao::exibeExcessao(platform::Session& session, bool keep) {
  if (!listaExcessao().empty()) {
    if (session.in_process_component()) {
      auto now = session.clock().now();
      auto [y, mo, d] = now.date().ymd();
      std::string name = "_logOcorrenciaDLL_" + std::to_string(y) + two(mo) + two(d) + two(now.hour()) +
                         two(now.minute()) + two(now.second()) + ".log";
      if (auto path = session.paths().resolve(name)) {
        // The name is exact to the second, so a second log within the same second replaces the
        // first.
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out << "Erro: " << ErrorNo << "\r\n" << Message;
      }
    } else {
      // Numbers 0 and 1526 give an empty title; others appear as the title.
      std::string title = (ErrorNo == 0 || ErrorNo == 1526) ? std::string() : number_text(ErrorNo);
      session.message(platform::ui::information(Message, title));
    }
  }
  if (!keep) inicializaExcessao();
}

void f_excessao::inicializaExcessao() {
  // The list is taken first: two objects that recorded each other end here instead of in turn.
  auto list = std::move(lista_);
  // An optional that was moved from still counts as holding a value, so it needs the reset to be
  // empty.
  lista_.reset();
  if (list) {
    for (const auto& e : *list) {
      // A nested f_excessao clears its own list in turn. A plain record loses number and message
      // but keeps Tag and Details, and whoever else shares it sees it cleared.
      if (auto* nested = dynamic_cast<f_excessao*>(e.get())) {
        nested->inicializaExcessao();
      } else {
        e->ErrorNo = 0;
        e->Message.clear();
      }
    }
  }
  sChave_.clear();
  ErrorNo = 0;
  Message.clear();
}

std::optional<Value> f_excessao::get(std::string_view member) const {
  if (text::iequals(member, "listaExcessao")) {
    // A new collection is built on each read: adding to it does not change lista_, though its
    // elements are the recorded objects themselves.
    auto list = std::make_shared<platform::Collection>();
    if (lista_)
      for (const auto& e : *lista_) list->add(Value(std::static_pointer_cast<platform::Object>(e)));
    return Value(std::static_pointer_cast<platform::Object>(list));
  }
  return Exception::get(member);
}

// Returns no value for an unknown method name. The setters answer true even when they recorded
// nothing.
std::optional<Value> f_excessao::call(platform::Session& session, std::string_view m, platform::Arguments& args) {
  auto optional_text = [&](std::size_t i) -> std::optional<std::string> {
    // An argument that is not text counts as omitted.
    if (args[i].is_text()) return args[i].text();
    return std::nullopt;
  };
  if (text::iequals(m, "ocorreuExcessao")) return Value(ocorreuExcessao());
  if (text::iequals(m, "exibeExcessao")) return exibeExcessao(session, args.logical(0)), Value(true);
  if (text::iequals(m, "inicializaExcessao")) return inicializaExcessao(), Value(true);
  if (text::iequals(m, "getChave")) return Value(getChave());
  if (text::iequals(m, "getCodigo")) return Value(getCodigo());
  if (text::iequals(m, "setChave")) return setChave(args.text(0)), Value(true);
  if (text::iequals(m, "setCodigo")) return setCodigo(args.text(0)), Value(true);
  if (text::iequals(m, "setArrayExcessao")) {  // oExcessao.setArrayExcessao(@laErros)
    if (const auto& errors = args.array(0)) setArrayExcessao(session, *errors);
    return Value(true);
  }
  if (text::iequals(m, "setExcessao")) {
    auto key = optional_text(1);
    // The first argument picks the overload: an object is recorded itself, a text becomes a new
    // record. An object that is not an Exception is ignored.
    if (args[0].is_object()) {
      if (auto e = std::dynamic_pointer_cast<Exception>(args[0].object()))
        setExcessao(e, key ? std::optional<std::string_view>(*key) : std::nullopt);
    } else if (args[0].is_text()) {
      auto code = optional_text(2);
      setExcessao(args[0].text(), key ? std::optional<std::string_view>(*key) : std::nullopt,
                  code ? std::optional<std::string_view>(*code) : std::nullopt);
    }
    return Value(true);
  }
  if (text::iequals(m, "trataMensagemExcecaoImpressao")) {
    if (auto e = args[0].is_object() ? std::dynamic_pointer_cast<Exception>(args[0].object()) : nullptr)
      return Value(trataMensagemExcecaoImpressao(*e));
    return Value(std::string());
  }
  return std::nullopt;
}

// Does nothing, so a translator that does not override it, such as f_tradutorExcessaoBDLTB, leaves
// the error unchanged.
void f_tradutorExcessao::traduz(platform::Array&) {}

void f_tradutorExcessaoBDSQL::traduz(platform::Array& errors) {
  f_tradutorExcessao::traduz(errors);
  // The SQL state is read from column 4, so a narrower array keeps its message. So does a state
  // not listed below; "22001", for one, puts the text-length message in column 2.
  if (errors.cols() < 4) return;
  auto state = errors.at(1, 4).text_or();
  if (state == "22001") errors.at(1, 2) = Value(text::lit("Tamanho do texto inválido. Verifique os textos informados."));
  else if (state == "22008") errors.at(1, 2) = Value(text::lit("Data inválida. Verifique as datas informadas."));
  else if (state == "22003") errors.at(1, 2) = Value(text::lit("Estouro de campo numérico. Verifique os valores informados."));
}

}  // namespace keldora::framework
