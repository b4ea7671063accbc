#pragma once
// The picture files of a report, each loaded once per print: PNG through cairo; JPEG carried
// into the PDF as it is (cairo needs only its size, read from the frame header); BMP and the
// other formats gdk-pixbuf reads, decoded by it. Missing and unreadable files are listed.
#include <cairo.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/session/session.h"

namespace keldora::platform::report {

class Pictures {
 public:
  // The picture of a file name (a path of the session's view); nullptr when it cannot be drawn,
  // with the reason added to `notes` (Windows-1252).
  cairo_surface_t* get(Session& session, const std::string& name, std::set<std::string>& notes);

 private:
  struct Free {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  std::map<std::string, std::unique_ptr<cairo_surface_t, Free>> loaded_;
};

}  // namespace keldora::platform::report
