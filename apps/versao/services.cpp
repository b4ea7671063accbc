#include "services.h"

#include "updater/archive/package_archive.h"
#include "updater/install/atualiza.h"

namespace keldora::updater {
namespace {

// The window's archive methods on the package archive, with the package password of the
// settings and the window's status line.
class WindowArchive : public ArchiveService {
 public:
  bool compacta(FORMVERSAO& form, bool multidisk, std::string_view archive, std::string_view selection) override {
    return make(form).compacta(multidisk, archive, selection);
  }
  bool descompacta(FORMVERSAO& form, bool multidisk, std::string_view archive, std::string_view selection) override {
    return make(form).descompacta(multidisk, archive, selection);
  }

 private:
  static PackageArchive make(FORMVERSAO& form) {
    return PackageArchive(form.session(), [&form](std::string_view text) { form.set_status(text); },
                          form.configuracao().senhaPacote);
  }
};

}  // namespace

std::unique_ptr<Services> make_services(platform::Session&) {
  auto services = std::make_unique<Services>();
  services->installer = std::make_unique<Atualizacao>();
  services->archive = std::make_unique<WindowArchive>();
  return services;
}

}  // namespace keldora::updater
