#pragma once
// Printing to a named printer: the text of a job goes to the printer as it is (raw), so a label
// printer receives its own command language untouched. The real printer is a CUPS queue; the
// file printer writes the job's bytes to a file instead, for tests and for support.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/settings/settings.h"
#include "platform/value/result.h"

namespace keldora::platform::printing {

class Printer {
 public:
  virtual ~Printer() = default;
  // Sends one whole job; an error says why it did not reach the printer.
  virtual Result<void> print(std::string_view job_name, std::string_view bytes) = 0;
  // Sends one whole document of a type the printer's system renders (application/pdf): a CUPS
  // queue receives it with that type; a printer that keeps bytes keeps it as it is.
  virtual Result<void> print_document(std::string_view job_name, std::string_view bytes, std::string_view mime_type) {
    (void)mime_type;
    return print(job_name, bytes);
  }
};

// A CUPS queue of the machine (the queue's name is the printer's name), sent as raw data.
class CupsPrinter : public Printer {
 public:
  explicit CupsPrinter(std::string queue) : queue_(std::move(queue)) {}
  Result<void> print(std::string_view job_name, std::string_view bytes) override;
  Result<void> print_document(std::string_view job_name, std::string_view bytes, std::string_view mime_type) override;

 private:
  Result<void> send(std::string_view job_name, std::string_view bytes, const char* format);
  std::string queue_;
};

// Writes each job's bytes to a file, replacing what an earlier job left there.
class FilePrinter : public Printer {
 public:
  explicit FilePrinter(std::filesystem::path file) : file_(std::move(file)) {}
  Result<void> print(std::string_view job_name, std::string_view bytes) override;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The printer of that name: the file printer when the settings name a file ([impressao]
// arquivo), else the CUPS queue.
std::unique_ptr<Printer> printer_named(const Settings& settings, std::string_view name);

}  // namespace keldora::platform::printing
