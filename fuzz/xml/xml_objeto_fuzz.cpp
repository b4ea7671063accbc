// Any text given to the XML converter either loads into a value tree or records an exception; it
// never crashes, reads a file or reaches the network.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/xml/f_trataxml.h"
#include "platform/ui/scripted_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keldora;
  static platform::Session session(std::make_unique<platform::ui::ScriptedUi>());
  framework::f_transformaXMLEmObjeto converter;
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::Value v = converter.retornaObjeto(session, text, false);
  if (converter.excessao()->ocorreuExcessao() != (v == platform::Value(false))) __builtin_trap();
  return 0;
}
