/*
 * Converts an XML document into nested values. retornaObjeto stores its input, inicializaXML
 * parses it through an XmlAdapter and keeps the root in oDOM, and retornaObjeto_valor_no then
 * walks the libxml2 nodes recursively. A failed load is recorded in excessao and yields false. The
 * name, the file flag, the adapter and the root stay in the object, where call makes them
 * reachable by method name.
 */
#include "framework/xml/f_trataxml.h"

#include <libxml/tree.h>

#include "platform/text/text.h"

namespace keldora::framework {

namespace {

using platform::Value;
namespace text = platform::text;

// The prefix stays part of the member name, as in "a:item", so equal local names under different
// prefixes remain apart.
std::string name_of(const xmlNode* node) {
  std::string name;
  if (node->ns && node->ns->prefix) name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":";
  name += reinterpret_cast<const char*>(node->name);
  return text::from_utf8(name).text;
}

std::string content_of(const xmlNode* node) {
  // libxml2 hands over an allocated copy, which has to be released with xmlFree after its bytes
  // are copied; null becomes an empty text.
  xmlChar* raw = xmlNodeGetContent(node);
  std::string utf8 = raw ? reinterpret_cast<const char*>(raw) : "";
  xmlFree(raw);
  return text::from_utf8(utf8).text;
}

// A text node of blanks between elements is layout, not content (the parser the suite was
// written against drops them too).
bool is_layout(const xmlNode* node) {
  return node->type == XML_TEXT_NODE && xmlIsBlankNode(node);
}

}  // namespace

Value f_transformaXMLEmObjeto::retornaObjeto(platform::Session& session, std::string_view tsNomeXml,
                                             bool tbArquivo) {
  setNomeXml(tsNomeXml);
  setArquivo(tbArquivo);
  inicializaXML(session);
  if (excessao()->ocorreuExcessao()) return Value(false);
  return retornaObjeto_valor_no(oDOM ? oDOM->node() : nullptr);
}

bool f_transformaXMLEmObjeto::inicializaXML(platform::Session& session) {
  if (text::trim(sNomeXml).empty()) {
    excessao()->setExcessao(text::lit("Nome do XML não informado."));
    return false;
  }
  // A fresh adapter is used for each load and stored only on success, so a failed load leaves the
  // previous adapter and root in place.
  auto adapter = std::make_shared<XmlAdapter>();
  auto loaded = bArquivo ? adapter->load_file(session, sNomeXml) : adapter->load_text(sNomeXml);
  if (!loaded) {
    auto record = std::make_shared<Exception>();
    record->ErrorNo = loaded.error().code;
    record->Message = loaded.error().message;
    excessao()->setExcessao(record);
    return false;
  }
  setXMLAdapter(adapter);
  // The element shares ownership of the adapter because its node pointer is valid only while that
  // document lives.
  setDOM(std::make_shared<XmlElement>(adapter, adapter->root()));
  return true;
}

Value f_transformaXMLEmObjeto::retornaObjeto_valor_no(const xmlNode* node) const {
  if (!node) return Value(false);
  // Layout is left out of the count, so an element holding only blanks is a leaf and yields an
  // empty text.
  std::size_t children = 0;
  for (const xmlNode* c = node->children; c; c = c->next)
    if (!is_layout(c)) ++children;
  bool has_attributes = node->properties != nullptr;
  if (!has_attributes && children == 0) return Value(std::string());

  auto object = std::make_shared<platform::DynamicObject>();
  Value result(std::static_pointer_cast<platform::Object>(object));
  // The casts rely on xmlAttr and xmlNode having the same leading fields up to ns, which covers
  // what name_of reads; xmlNodeGetContent goes by the node's type.
  for (const xmlAttr* a = node->properties; a; a = a->next)
    object->add(name_of(reinterpret_cast<const xmlNode*>(a)), Value(content_of(reinterpret_cast<const xmlNode*>(a))));

  // Example: item 1, item 2, item 3, total 6. The first item is added as a plain value, the second
  // replaces it with a collection of 1 and 2, the third joins that collection, and total ends the
  // run.
  std::string last_name;
  std::shared_ptr<platform::Collection> run;  // the collection of the current run of one name
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      std::string name = name_of(c);
      Value value = retornaObjeto_valor_no(c);
      if (!last_name.empty() && text::iequals(name, last_name)) {
        if (!run) {
          run = std::make_shared<platform::Collection>();
          // The first value must be fetched before set puts the collection in its place under the
          // same name.
          run->add(*object->get(name));
          object->set(name, Value(std::static_pointer_cast<platform::Object>(run)));
        }
        run->add(std::move(value));
      } else {
        object->add(name, std::move(value));
        last_name = name;
        run.reset();
      }
    } else if (c->type == XML_TEXT_NODE && !is_layout(c)) {
      // Beside attributes the text needs a name, and takes the element's own: a v with moeda="BRL"
      // and text 10 gets the members moeda and v. Without attributes the same v is simply the text
      // 10.
      if (has_attributes) {
        object->add(name_of(node), Value(content_of(c)));
      } else if (object->members().empty()) {
        // Mixed content without attributes has no defined form; the text wins only while no
        // element has become a member, so an element child is never lost.
        result = Value(content_of(c));
      }
    }
  }
  return result;
}

std::optional<Value> f_transformaXMLEmObjeto::call(platform::Session& session, std::string_view method,
                                                   platform::Arguments& args) {
  // Method names match in any case. Setters answer true, the two object getters answer false while
  // nothing is loaded, and an unknown name goes to f_pravix.
  if (text::iequals(method, "retornaObjeto")) return retornaObjeto(session, args.text(0), args.logical(1));
  if (text::iequals(method, "setNomeXml")) return setNomeXml(args.text(0)), Value(true);
  if (text::iequals(method, "getNomeXml")) return Value(sNomeXml);
  if (text::iequals(method, "setArquivo")) return setArquivo(args.logical(0)), Value(true);
  if (text::iequals(method, "getArquivo")) return Value(bArquivo);
  if (text::iequals(method, "getXMLAdapter"))
    return oXMLAdapter ? Value(std::static_pointer_cast<platform::Object>(oXMLAdapter)) : Value(false);
  if (text::iequals(method, "getDOM"))
    return oDOM ? Value(std::static_pointer_cast<platform::Object>(oDOM)) : Value(false);
  return f_pravix::call(session, method, args);
}

void register_framework_xml(platform::Session& session) {
  session.classes().define("f_transformaXMLEmObjeto",
                           [](platform::Session&) { return std::make_shared<f_transformaXMLEmObjeto>(); });
}

}  // namespace keldora::framework
