#include "platform/printing/printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/test_session.h"

namespace keldora::testing {
namespace {

using platform::printing::CupsPrinter;
using platform::printing::FilePrinter;
using platform::printing::printer_named;

// A label printer's stream: command lines with CR LF, and every byte value (the font-drawn bar
// codes use the upper half of Windows-1252), NUL included.
std::string fluxo() {
  std::string s = "N\r\nq812\r\nA30,10,0,3,1,1,N,\"CAMISA\"\r\n";
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s + "\r\nP3\r\n";
}

TEST(FilePrinter, WritesTheJobAsItIsAndEachJobReplacesTheLast) {
  ScratchFolder f;
  FilePrinter p(f / "saida.prn");
  ASSERT_TRUE(p.print("Etiquetas", fluxo()).ok());
  EXPECT_EQ(read_file(f / "saida.prn"), fluxo());
  ASSERT_TRUE(p.print("Etiquetas", "P1\r\n").ok());
  EXPECT_EQ(read_file(f / "saida.prn"), "P1\r\n");
  FilePrinter nowhere(f / "no" / "such" / "folder");
  EXPECT_FALSE(nowhere.print("Etiquetas", "x").ok());
}

TEST(Printers, TheSettingsChooseTheFilePrinter) {
  auto settings = platform::Settings::parse("[impressao]\narquivo=/tmp/x.prn\n");
  ASSERT_TRUE(settings.ok());
  auto p = printer_named(*settings, "Zebra");
  auto* file = dynamic_cast<FilePrinter*>(p.get());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file(), "/tmp/x.prn");
  EXPECT_TRUE(dynamic_cast<CupsPrinter*>(printer_named(platform::Settings{}, "Zebra").get()));
}

// A raw queue of a real scheduler (tools/cups-test.sh; KELDORA_TEST_CUPS the folder of its output files)
// receives exactly the bytes that the file printer writes.
TEST(CupsPrinter, ARawQueueReceivesTheFilePrintersBytes) {
  const char* cups = std::getenv("KELDORA_TEST_CUPS");
  if (!cups || !*cups) GTEST_SKIP() << "KELDORA_TEST_CUPS is not set (tools/cups-test.sh start, as root)";
  const std::string queue = "keldora_bytes";
  const std::filesystem::path output = std::filesystem::path(cups) / "bytes";
  ScratchFolder f;
  ASSERT_TRUE(FilePrinter(f / "saida.prn").print("Etiquetas", fluxo()).ok());
  std::filesystem::remove(output);
  auto sent = CupsPrinter(queue).print("Etiquetas", fluxo());
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  // The scheduler hands the job to its device on its own time.
  for (int i = 0; i < 300 && !std::filesystem::exists(output); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(std::filesystem::exists(output));
  EXPECT_EQ(read_file(output), read_file(f / "saida.prn"));

  auto missing = CupsPrinter("keldora_no_such_queue").print("Etiquetas", "x");
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace keldora::testing
