/*
 * Sends finished job bytes either to a CUPS queue or into a file, depending on the settings. Both
 * CUPS entry points go through one send routine and differ only in the document format they pass.
 * That routine follows a fixed order: create the job, start its single document, write the bytes,
 * finish it.
 */
#include "platform/printing/printer.h"

#include <cups/cups.h>

#include <fstream>

namespace keldora::platform::printing {

Result<void> CupsPrinter::print(std::string_view job_name, std::string_view bytes) {
  return send(job_name, bytes, CUPS_FORMAT_RAW);
}

Result<void> CupsPrinter::print_document(std::string_view job_name, std::string_view bytes,
                                         std::string_view mime_type) {
  // The temporary string supplies the terminating zero that a string_view lacks, and it lives
  // until send returns.
  return send(job_name, bytes, std::string(mime_type).c_str());
}

Result<void> CupsPrinter::send(std::string_view job_name, std::string_view bytes, const char* format) {
  const std::string title(job_name);
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.c_str(), title.c_str(), 0, nullptr);
  if (job == 0) return Error{1, "printer " + queue_ + ": " + cupsLastErrorString()};
  // The final 1 marks this as the job's last document, so CUPS can release the job once it is
  // finished.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.c_str(), job, title.c_str(), format, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job, 0);
    return Error{1, "printer " + queue_ + ": " + cupsLastErrorString()};
  }
  if (!bytes.empty() && cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job, 0);
    return Error{1, "printer " + queue_ + ": " + cupsLastErrorString()};
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()) != IPP_STATUS_OK)
    return Error{1, "printer " + queue_ + ": " + cupsLastErrorString()};
  return {};
}

Result<void> FilePrinter::print(std::string_view, std::string_view bytes) {
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the check below also catches a write that fails
  // only now, as on a full disk.
  out.close();
  if (!out) return Error{1, "cannot write " + file_.string()};
  return {};
}

std::unique_ptr<Printer> printer_named(const Settings& settings, std::string_view name) {
  if (auto file = settings.get("impressao", "arquivo"); file && !file->empty())
    return std::make_unique<FilePrinter>(*file);
  return std::make_unique<CupsPrinter>(std::string(name));
}

}  // namespace keldora::platform::printing
