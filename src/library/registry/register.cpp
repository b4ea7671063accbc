#include "library/registry/register.h"

#include "database/register.h"
#include "framework/criptografia/f_criptografia.h"
#include "framework/registry/register.h"
#include "library/barcode/register.h"
#include "library/business/register.h"
#include "library/data/register.h"
#include "library/fiscal/register.h"
#include "library/fiscal_printer/register.h"
#include "library/format/register.h"
#include "library/launch/register.h"
#include "library/system/sistema.h"
#include "library/tax/register.h"
#include "library/validation/f_inscricaoEstadual.h"
#include "library/validation/register.h"

namespace keldora::library {

void register_library(platform::Session& session) {
  framework::register_framework(session);
  framework::register_criptografia(session);
  database::register_database(session);
  register_validation(session);
  register_inscricao_estadual(session);
  register_barcode(session);
  register_format(session);
  register_launch(session);
  register_data(session);
  register_business(session);
  register_fiscal(session);
  register_tax(session);
  register_fiscal_printer(session);
  register_system(session);
  // The modules a host loads, in the order the updater's entry loads them: a routine called by
  // name is then found in the calling module, then here, then in the call chain.
  for (const char* module : {"f_pravix", "f_criptografia", "funcoesprincipal", "f_trataXML"})
    session.routines().load_library(module);
}

}  // namespace keldora::library
