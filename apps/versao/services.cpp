#include "services.h"

#include "platform/text/text.h"
#include "updater/install/atualiza.h"

namespace keldora::updater {
namespace {

// Until the archive service is part of the build, packing and unpacking fail with the
// window's own error texts.
class NoArchive : public ArchiveService {
 public:
  bool compacta(FORMVERSAO& form, bool, std::string_view, std::string_view) override {
    form.set_status(platform::text::lit(
        "Ocorreu um erro na compactação dos dados. Entre em contato com seu revendedor."));
    return false;
  }
  bool descompacta(FORMVERSAO& form, bool, std::string_view, std::string_view) override {
    form.set_status(platform::text::lit(
        "Ocorreu um erro na descompactação dos dados. Entre em contato com seu revendedor."));
    return false;
  }
};

}  // namespace

std::unique_ptr<Services> make_services(platform::Session&) {
  auto services = std::make_unique<Services>();
  services->installer = std::make_unique<Atualizacao>();
  services->archive = std::make_unique<NoArchive>();
  return services;
}

}  // namespace keldora::updater
