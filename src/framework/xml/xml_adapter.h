#pragma once
// The platform's XML adapter: loads a document from text or from a file with libxml2, with the
// network, DTD loading and external entities switched off and entity expansion bounded, so that
// an imported document can never read a file, reach a host or blow up in memory.
#include <memory>
#include <string>
#include <string_view>

#include "platform/session/session.h"
#include "platform/value/object.h"
#include "platform/value/result.h"

struct _xmlDoc;
struct _xmlNode;

namespace keldora::framework {

class XmlAdapter : public platform::Object {
 public:
  std::string class_name() const override { return "XmlAdapter"; }
  // XML text (Windows-1252 inside, as every text of the system) or a Windows path of a file,
  // whose own encoding declaration is honoured.
  platform::Result<void> load_text(std::string_view xml);
  platform::Result<void> load_file(platform::Session& session, std::string_view windows_path);
  // The root element of the loaded document; null before a successful load.
  const _xmlNode* root() const;

 private:
  platform::Result<void> parse(const char* bytes, std::size_t size, const char* encoding,
                               std::string_view origin);
  struct Free { void operator()(_xmlDoc* doc) const; };
  std::unique_ptr<_xmlDoc, Free> doc_;
};

// The root element as the converter keeps it in oDOM; it keeps its document alive.
class XmlElement : public platform::Object {
 public:
  XmlElement(std::shared_ptr<XmlAdapter> owner, const _xmlNode* node) : owner_(std::move(owner)), node_(node) {}
  std::string class_name() const override { return "XmlElement"; }
  const _xmlNode* node() const { return node_; }

 private:
  std::shared_ptr<XmlAdapter> owner_;
  const _xmlNode* node_;
};

}  // namespace keldora::framework
