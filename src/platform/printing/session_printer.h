#pragma once
// The printer that a session's documents go to, kept per session (Session::extension): the
// machine's default printer unless a printer dialog chose another for the print jobs that
// follow. Putting it back to the default (the runtime's SET PRINTER TO DEFAULT) forgets the
// choice.
#include <string>

namespace keldora::platform::printing {

struct SessionPrinter {
  std::string chosen;  // empty: the default printer
  bool is_default() const { return chosen.empty(); }
  void to_default() { chosen.clear(); }
};

}  // namespace keldora::platform::printing
