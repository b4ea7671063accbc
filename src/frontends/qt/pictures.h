#pragma once
// The pictures of the windows' buttons, drawn here so that they look the same everywhere.
#include <QIcon>

namespace keldora::frontends::qt {

QIcon check_mark();    // "Atualizar"
QIcon return_arrow();  // the return buttons

}  // namespace keldora::frontends::qt
