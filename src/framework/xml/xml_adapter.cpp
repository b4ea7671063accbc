#include "framework/xml/xml_adapter.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <iterator>

#include "platform/text/text.h"

namespace keldora::framework {

namespace {

using platform::make_error;
using platform::text::lit;

// No external resource is ever fetched: not a DTD, not an external entity, not over the network.
xmlParserInputPtr refuse_external(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void quiet_errors(void*, xmlErrorPtr) {}

// A document that declares an external entity is refused outright rather than loaded with the
// entity left empty: the caller must not take a partial document for the real one.
bool declares_external_entity(const xmlDoc* doc) {
  if (!doc->intSubset) return false;
  for (const xmlNode* n = doc->intSubset->children; n; n = n->next) {
    if (n->type != XML_ENTITY_DECL) continue;
    auto type = reinterpret_cast<const xmlEntity*>(n)->etype;
    if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY || type == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
        type == XML_EXTERNAL_PARAMETER_ENTITY)
      return true;
  }
  return false;
}

struct ParserSetup {
  ParserSetup() {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_external);
  }
};

// Internal entities are substituted (as the suite's documents expect); libxml2's amplification
// guard stays on because XML_PARSE_HUGE is never set, so a billion-laughs document fails.
constexpr int kOptions = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

}  // namespace

void XmlAdapter::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

const _xmlNode* XmlAdapter::root() const { return doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr; }

platform::Result<void> XmlAdapter::parse(const char* bytes, std::size_t size, const char* encoding,
                                         std::string_view origin) {
  static const ParserSetup setup;
  doc_.reset();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return make_error(lit("Memória insuficiente para ler o XML."));
  xmlSetStructuredErrorFunc(nullptr, quiet_errors);
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes, static_cast<int>(size), "document.xml", encoding, kOptions);
  std::string reason;
  int code = 0;
  if (const xmlError* e = xmlCtxtGetLastError(ctxt); e && e->level >= XML_ERR_ERROR) {
    code = e->code;
    reason = e->message ? platform::text::from_utf8(platform::text::trim(e->message)).text : std::string();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  }
  xmlFreeParserCtxt(ctxt);
  bool refused = doc && code == 0 && declares_external_entity(doc);
  if (refused) reason = lit("entidade externa não é aceita");
  if (!doc || code != 0 || refused || !xmlDocGetRootElement(doc)) {
    if (doc) xmlFreeDoc(doc);
    std::string message = lit("XML inválido") + (origin.empty() ? std::string() : " (" + std::string(origin) + ")");
    if (!reason.empty()) message += ": " + reason;
    return make_error(message + ".", code);
  }
  doc_.reset(doc);
  return {};
}

platform::Result<void> XmlAdapter::load_text(std::string_view xml) {
  if (size_t(xml.size()) > size_t(INT32_MAX)) return make_error(lit("XML grande demais."));
  // The text is Windows-1252 inside; whatever its declaration says, it is read as such.
  std::string utf8 = platform::text::to_utf8(xml);
  return parse(utf8.data(), utf8.size(), "UTF-8", {});
}

platform::Result<void> XmlAdapter::load_file(platform::Session& session, std::string_view windows_path) {
  auto host = session.paths().resolve(windows_path);
  if (!host) return host.error();
  std::ifstream in(*host, std::ios::binary);
  if (!in) return make_error(lit("Arquivo XML não encontrado: ") + std::string(windows_path));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error(lit("Falha ao ler o arquivo XML: ") + std::string(windows_path));
  if (bytes.size() > size_t(INT32_MAX)) return make_error(lit("XML grande demais."));
  return parse(bytes.data(), bytes.size(), nullptr, windows_path);
}

}  // namespace keldora::framework
