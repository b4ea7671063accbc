/*
 * Runs verificaMSXML over combinations of registered parser, installer file and user answer, and
 * checks which message boxes appear and which program is started. Each combination gets its own
 * session, in which executaPrograma is defined to record its first argument instead of starting
 * anything.
 */
#include <gtest/gtest.h>

#include "framework/xml/f_trataxml.h"
#include "platform/text/text.h"
#include "support/test_session.h"
#include "updater/install/atualiza.h"

namespace keldora::testing {
namespace {

using platform::text::lit;
using platform::ui::Answer;

TEST(VerificaMSXML, OffersTheInstallerOnlyWhenTheParserIsMissing) {
  struct Case { bool registered; bool installer; std::optional<Answer> answer; std::vector<std::string> shown; bool ran; };
  const std::string ask = lit("MSXML não Instalado, deseja Instalar?");
  const std::string tell = lit("MSXML não instalado, procure no google a versão mais recente e instale!");
  Case cases[] = {
      {true, true, std::nullopt, {}, false},
      {false, false, std::nullopt, {tell}, false},
      {false, true, Answer::No, {ask}, false},
      {false, true, Answer::Yes, {ask}, true},
  };
  for (const auto& c : cases) {
    TestSession t;
    if (c.registered) framework::register_framework_xml(t.session);
    if (c.installer) {
      fs::create_directories(t.folder / "ProgramasAuxiliares");
      write_file(t.folder / "ProgramasAuxiliares" / "msxml.msi", "msi");
    }
    // Queued before the call, because the question is asked inside it; a row without an answer
    // expects no question.
    if (c.answer) t.ui().answer(*c.answer);
    std::vector<std::string> commands;
    t.session.routines().define("", "executaPrograma", [&](platform::Session&, platform::Arguments& a) {
      commands.push_back(a.text(0));
      return platform::Value(true);
    });
    updater::verificaMSXML(t.session);
    std::vector<std::string> shown;
    for (const auto& box : t.ui().boxes()) shown.push_back(box.text);
    EXPECT_EQ(shown, c.shown);
    // Ends the test on a wrong count, so that commands[0] below is read only when it exists.
    ASSERT_EQ(commands.size(), c.ran ? 1u : 0u);
    if (c.ran) {
      EXPECT_EQ(commands[0], t.session.paths().current() + "ProgramasAuxiliares\\msXml.msi");
    }
  }
}

}  // namespace
}  // namespace keldora::testing
