/*
 * Implements the window's archive service by building a PackageArchive for each call from the
 * form's session, password and status line, then passing the arguments on.
 */
#pragma once
// The window's archive seam on the real package archive service.
#include "updater/archive/package_archive.h"
#include "updater/window/formversao.h"

namespace keldora::testing {

class TestArchive : public updater::ArchiveService {
 public:
  bool compacta(updater::FORMVERSAO& form, bool multidisk, std::string_view archive, std::string_view selection) override {
    return make(form).compacta(multidisk, archive, selection);
  }
  bool descompacta(updater::FORMVERSAO& form, bool multidisk, std::string_view archive, std::string_view selection) override {
    return make(form).descompacta(multidisk, archive, selection);
  }

 private:
  // The callback refers to the form, which must outlive the returned archive; both callers use it
  // within a single statement.
  static updater::PackageArchive make(updater::FORMVERSAO& form) {
    return updater::PackageArchive(form.session(), [&form](std::string_view s) { form.set_status(s); },
                                   form.configuracao().senhaPacote);
  }
};

}  // namespace keldora::testing
