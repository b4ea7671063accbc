#pragma once
// f_transformaXMLEmObjeto turns an XML document (text or file) into a tree of plain objects whose
// members are the document's attributes and child elements, so callers read an imported document
// by member access. Repeated adjacent elements become a collection; leaves stay texts.
#include <memory>
#include <string>
#include <string_view>

#include "framework/base/f_pravix.h"
#include "framework/xml/xml_adapter.h"

namespace keldora::framework {

class f_transformaXMLEmObjeto : public f_pravix {
 public:
  std::string class_name() const override { return "f_transformaXMLEmObjeto"; }

  // The value tree of the root element, or false when the document did not load (excessao says
  // why).
  platform::Value retornaObjeto(platform::Session& session, std::string_view tsNomeXml, bool tbArquivo);

  void setNomeXml(std::string_view name) { sNomeXml = std::string(name); }
  const std::string& getNomeXml() const { return sNomeXml; }
  void setArquivo(bool on) { bArquivo = on; }
  bool getArquivo() const { return bArquivo; }
  void setXMLAdapter(std::shared_ptr<XmlAdapter> adapter) { oXMLAdapter = std::move(adapter); }
  const std::shared_ptr<XmlAdapter>& getXMLAdapter() const { return oXMLAdapter; }
  void setDOM(std::shared_ptr<XmlElement> dom) { oDOM = std::move(dom); }
  const std::shared_ptr<XmlElement>& getDOM() const { return oDOM; }

  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

 protected:
  bool inicializaXML(platform::Session& session);
  platform::Value retornaObjeto_valor_no(const _xmlNode* node) const;

  std::string sNomeXml;
  bool bArquivo = false;
  std::shared_ptr<XmlAdapter> oXMLAdapter;
  std::shared_ptr<XmlElement> oDOM;
};

// Registers f_transformaXMLEmObjeto for CREATEOBJECT.
void register_framework_xml(platform::Session& session);

}  // namespace keldora::framework
