// The store front's saved fiscal-printer values, the brand names, and the serial number read
// through the printer port from the simulated printer.
#include <gtest/gtest.h>

#include "library/fiscal_printer/ecf.h"
#include "library/fiscal_printer/f_ecf.h"
#include "library/registry/register.h"
#include "platform/expr/expr.h"
#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

namespace text = platform::text;
namespace ui = platform::ui;
using platform::Value;

// A store-front computer: drive C is the scratch folder.
struct Balcao : TestSession {
  // The C drive is mapped to the scratch folder so that the fixed path the saved-value routines
  // read on C leads to the files written under pasta().
  Balcao() {
    session.paths().map_drive('C', folder.path());
    library::register_library(session);
  }
  // Creates the folder on its first call and returns the same path afterwards. Until a test calls
  // it the folder does not exist, and SavedValues depends on that for its first three reads.
  fs::path pasta() {
    fs::create_directories(folder / "KeldoraECF");
    return folder / "KeldoraECF";
  }
  // Hands over what the screen has recorded and empties the record. The copy is taken before
  // clear(), so a later call gives just what happened after this one.
  std::vector<ui::UiEvent> events() {
    auto out = ui().transcript();
    ui().clear();
    return out;
  }
};

TEST(BrandNames, ByCode) {
  struct Case {
    double code;
    const char* name;
  } cases[] = {{0, ""}, {1, "BEMATECH"}, {2, "SWEDA"}, {3, "DARUMA"}, {4, "SIGTRON"}, {5, "EPSON"},
               {6, ""}, {-1, ""}, {1.5, ""}};
  // The code is a double and is matched exactly: 1.5 gives no name instead of being cut down to 1,
  // BEMATECH.
  for (const auto& c : cases) EXPECT_EQ(library::retornaMarcaECF(c.code), c.name) << c.code;
}

TEST(SavedValues, FromTheFiscalPrinterFolderOrOneHundredSpaces) {
  Balcao t;
  // A value that cannot be read comes back as 100 blanks, not as an empty text. The by-name test
  // further down counts on it: three unread values have a total length of 300.
  const std::string vazio(100, ' ');
  EXPECT_EQ(library::SERIEECF(t.session), vazio);  // no folder at all
  EXPECT_EQ(library::SERIEECFNFCE(t.session), vazio);
  EXPECT_EQ(library::ULTIMOCUPOM(t.session), vazio);
  // A missing folder is no error for the user: the blanks are returned without a message box.
  EXPECT_TRUE(t.ui().boxes().empty());

  // One file carries both serials: SERIEECF reads mSerieEcf and SERIEECFNFCE reads mSerieEcfNFCe.
  ASSERT_TRUE(platform::mem::write_file(t.pasta() / "serieecf.mem",  // found whatever its case
                                        {{"mSerieEcf", Value("BE0123456789")}, {"mSerieEcfNFCe", Value("NFCE01")}})
                  .ok());
  ASSERT_TRUE(platform::mem::write_file(t.pasta() / "ULTIMOCUPOM.MEM", {{"mUltimoCupom", Value("000123")}}).ok());
  EXPECT_EQ(library::SERIEECF(t.session), "BE0123456789");
  EXPECT_EQ(library::SERIEECFNFCE(t.session), "NFCE01");
  EXPECT_EQ(library::ULTIMOCUPOM(t.session), "000123");

  // A damaged file: the serials quietly keep their spaces; the last receipt says why.
  write_file(t.pasta() / "serieecf.mem", "lixo");
  write_file(t.pasta() / "ULTIMOCUPOM.MEM", "lixo");
  EXPECT_EQ(library::SERIEECF(t.session), vazio);
  EXPECT_EQ(library::ULTIMOCUPOM(t.session), vazio);
  // Nothing clears the boxes in this test, so the count covers every read since the start: the
  // single box comes from the damaged receipt file.
  EXPECT_EQ(t.ui().boxes().size(), 1u);
}

struct PrinterCase {
  const char* caso;
  // The brand code the f_ecf object is built with. It has to agree with printer_brand, the one the
  // simulated printer is built with, or the serial is refused.
  int driver_brand;
  int printer_brand;
  const char* serial;
  bool answers;
  // The serial returned; each refusal gives an empty text, so only the box tells the reasons
  // apart.
  std::string expected;
  std::string shown;  // the box's text, empty: none
};

TEST(PrinterSerial, ThroughThePort) {
  // The refusal for another brand names the driver's brand, not the printer's: driver 1 with
  // printer 2 says BEMATECH. Code 9 has no brand name, so the message shows the number itself.
  const PrinterCase cases[] = {
      {"answers", 1, 1, "BE091010100011200476", true, "BE091010100011200476", ""},
      {"with blanks kept", 5, 5, " EP01 ", true, " EP01 ", ""},
      {"does not answer", 1, 1, "BE0910", false, "", text::lit("A impressora fiscal não respondeu.")},
      {"another brand", 1, 2, "SW0001", true, "", text::lit("A impressora fiscal conectada não é da marca BEMATECH.")},
      {"unknown driver brand", 9, 2, "SW0001", true, "", text::lit("A impressora fiscal conectada não é da marca 9.")},
      {"an empty serial", 3, 3, "", true, "", text::lit("Não existe comunicação com a impressora.")},
  };
  for (const auto& c : cases) {
    Balcao t;
    auto port = std::make_shared<library::SimulatedPrinter>(c.printer_brand, c.serial, c.answers);
    t.session.variables().declare_public("oEcf");
    // ECF_NUMSERIE is given only the session here and finds the printer object through the public
    // variable oEcf, so the variable must be filled before the call.
    t.session.variables().assign("oEcf", Value(platform::ObjectRef(std::make_shared<library::f_ecf>(c.driver_brand, port))));
    EXPECT_EQ(library::ECF_NUMSERIE(t.session), c.expected) << c.caso;
    // Pointer changes and boxes are taken together in one reading, because events() empties the
    // record.
    auto events = t.events();
    std::vector<ui::Pointer> pointers;
    std::vector<ui::MessageBox> boxes;
    // Sorting by kind keeps the order within each list but drops the order between a box and a
    // pointer change, which is therefore not checked.
    for (const auto& e : events) {
      if (e.kind == ui::UiEvent::Kind::Pointer) pointers.push_back(e.pointer);
      if (e.kind == ui::UiEvent::Kind::MessageBox) boxes.push_back(e.box);
    }
    // Busy while the printer is asked, the normal pointer back on every path.
    ASSERT_FALSE(pointers.empty()) << c.caso;
    // Only the first and last pointers matter; changes in between are allowed. The assertion above
    // must stop the test on an empty list, since front() and back() need an element.
    EXPECT_EQ(pointers.front(), ui::Pointer::Busy) << c.caso;
    EXPECT_EQ(pointers.back(), ui::Pointer::Default) << c.caso;
    if (c.shown.empty()) {
      EXPECT_TRUE(boxes.empty()) << c.caso;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.caso;
      EXPECT_EQ(boxes[0].text, c.shown) << c.caso;
      EXPECT_EQ(boxes[0].icon, ui::Icon::Stop) << c.caso;
      EXPECT_EQ(boxes[0].title, "Aviso...") << c.caso;
    }
  }
}

TEST(PrinterSerial, WithoutAPrinterObjectThereIsNoCommunication) {
  // Here oEcf is not even declared, and the answer is the same text as for a printer that returns
  // an empty serial.
  Balcao t;
  EXPECT_EQ(library::ECF_NUMSERIE(t.session), "");
  auto boxes = t.ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text::lit("Não existe comunicação com a impressora."));
}

TEST(PrinterSerial, ByNameWithTheSimulatedPrinterOfTheSettings) {
  // Both sections say brand 2, so the object made later by CREATEOBJECT agrees with its simulated
  // printer and the serial SW0042 can come back.
  auto settings = platform::Settings::parse("[ecf]\nmarca = 2\n[ecf_simulado]\nmarca = 2\nserie = SW0042\n");
  ASSERT_TRUE(settings.ok());
  TestSession t(*settings);
  library::register_library(t.session);
  struct Case {
    const char* expression;
    Value expected;
  } cases[] = {
      {"ECF_NUMSERIE(2, 'COM1')", Value("")},  // no oEcf yet
      {"ECF_NUMSERIE(2, 1)", Value("SW0042")},
      {"retornaMarcaECF(2)", Value("SWEDA")},
      {"LEN(SERIEECF()) + LEN(SERIEECFNFCE()) + LEN(ULTIMOCUPOM())", Value(300)},
  };
  // Declared but given no object, which is the state the first expression needs.
  t.session.variables().declare_public("oEcf");
  for (const auto& c : cases) {
    auto r = platform::expr::evaluate_text(t.session, c.expression);
    ASSERT_TRUE(r.ok()) << c.expression << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.expression;
    // The expected empty text doubles as the signal to create the object, so the order of the rows
    // matters: the serial row works only after this step. Another row expecting an empty text
    // would create the object again.
    if (c.expected == Value("")) {  // then the host makes its printer object
      auto ecf = platform::expr::evaluate_text(t.session, "CREATEOBJECT('f_ecf')");
      ASSERT_TRUE(ecf.ok() && ecf->is_object()) << (ecf.ok() ? "not an object" : ecf.error().message);
      t.session.variables().assign("oEcf", *ecf);
    }
  }
  // A text argument is an error and is not converted to the number 2.
  auto wrong = platform::expr::evaluate_text(t.session, "retornaMarcaECF('2')");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, 11);
}

}  // namespace
}  // namespace keldora::testing
