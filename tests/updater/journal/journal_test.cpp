// Reading the journal back: what the last update replaced, whatever came after it, and what a
// crash or a second run left in it.
#include <gtest/gtest.h>

#include "support/test_session.h"
#include "updater/journal/journal.h"

namespace keldora::testing {
namespace {

namespace journal = updater::journal;

// Builds one record as the journal stores it: time, event and fields parted by tabs, ended by CR
// LF. The time is the same in each record, so the tests depend on the order in the file and not on
// dates.
std::string line(const std::string& event, const std::vector<std::string>& fields = {}) {
  std::string l = "25/12/2026 10:00:00\t" + event;
  for (const auto& f : fields) l += "\t" + f;
  return l + "\r\n";
}
// Builds a whole successful run, from inicio to fim. Each executable is given as path, hash before
// and hash after; an empty backup leaves out the copia record.
std::string update(const std::vector<std::vector<std::string>>& executables, const std::string& backup = {}) {
  std::string block = line("inicio", {"atualizacao"}) + line("pacote", {"C:\\LOJA\\V_Keldora.zip", "10", "ff"});
  if (!backup.empty()) block += line("copia", {backup});
  for (const auto& e : executables) block += line("executavel", e);
  return block + line("resultado", {"sucesso", "Fim"}) + line("fim");
}

TEST(JournalReading, TheLastUpdateThatReplacedAnExecutable) {
  const std::string first = update({{"C:\\LOJA\\Fabrica.EXE", "a1", "a2"}}, "C:\\WINDOWS\\V1.WMF");
  // The dash stands where the hash before would be and has to come through as it is, which gives
  // ":->b1" in the expected text.
  const std::string second = update({{"C:\\LOJA\\Fabrica.EXE", "a2", "a3"}, {"C:\\LOJA\\Escritorio.EXE", "-", "b1"}},
                                    "C:\\WINDOWS\\V2.WMF");
  // This run starts as an update but has no executavel record, so it must not hide the update
  // before it.
  const std::string refused = line("inicio", {"atualizacao"}) + line("resultado", {"falha", "Erro encontrado."}) + line("fim");
  // A rollback does write executavel records, here with the hashes swapped; only the field of its
  // inicio tells it from an update.
  const std::string rollback = line("inicio", {"restauracao"}) + line("executavel", {"C:\\LOJA\\Fabrica.EXE", "a3", "a2"}) +
                               line("fim");
  struct Case {
    const char* what;
    std::string journal;
    std::vector<std::string> expected;  // path:before>after of each executable; empty: none
    std::string backup;
  };
  // In the repeated run the second update records a2>a2, because the first had already put the new
  // file there. The hash before is therefore taken from the first run, a1, matching the path
  // without regard to case and keeping the later spelling. In the cut case the last record ends in
  // a bare LF and lacks its second hash.
  const Case cases[] = {
      {"one update", first, {"C:\\LOJA\\Fabrica.EXE:a1>a2"}, "C:\\WINDOWS\\V1.WMF"},
      {"the later of two", first + second, {"C:\\LOJA\\Fabrica.EXE:a2>a3", "C:\\LOJA\\Escritorio.EXE:->b1"}, "C:\\WINDOWS\\V2.WMF"},
      {"a refused run and a rollback after it change nothing", first + refused + rollback, {"C:\\LOJA\\Fabrica.EXE:a1>a2"},
       "C:\\WINDOWS\\V1.WMF"},
      {"a run again after one cut short goes back to what the first replaced",
       update({{"C:\\LOJA\\Fabrica.EXE", "a1", "a2"}}) + update({{"C:\\LOJA\\fabrica.exe", "a2", "a2"}}),
       {"C:\\LOJA\\fabrica.exe:a1>a2"}, ""},
      {"a cut line is no event",
       first + "25/12/2026 10:00:00\tinicio\tatualizacao\r\n25/12/2026 10:00:00\texecutavel\tC:\\LOJA\\Fabrica.EXE\ta2\n",
       {"C:\\LOJA\\Fabrica.EXE:a1>a2"}, "C:\\WINDOWS\\V1.WMF"},
      {"no update at all", refused + rollback, {}, ""},
      {"an empty journal", "", {}, ""},
  };
  ScratchFolder f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(f / "ATUALIZACAO.LOG", c.journal);
    auto last = journal::last_update(journal::read(f / "ATUALIZACAO.LOG"));
    if (c.expected.empty()) {
      EXPECT_FALSE(last);
      continue;
    }
    ASSERT_TRUE(last);
    std::vector<std::string> got;
    for (const auto& e : last->executables) got.push_back(e.path + ":" + e.sha_before + ">" + e.sha_after);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(last->backup, c.backup);
  }
}

TEST(JournalWriting, LinesAreWholeAndFieldsCannotSplitThem) {
  ScratchFolder f;
  platform::ui::FakeClock clock(test_moment());
  // The file ends in the middle of a record, as after a crash. The writer has to end that piece
  // first, or its own record would be glued to "paco".
  write_file(f / "ATUALIZACAO.LOG", "21/12/2026 15:15:12\tinicio\tatualizacao\r\n21/12/2026 15:15:12\tpaco");
  {
    journal::Journal j(f / "ATUALIZACAO.LOG", clock);
    // A tab, CR or LF inside a field becomes one space each, so the CR LF pair leaves two spaces
    // before "com".
    j.write("resultado", {"falha", "uma\tlinha\r\ncom quebras"});
  }
  EXPECT_EQ(read_file(f / "ATUALIZACAO.LOG"),
            "21/12/2026 15:15:12\tinicio\tatualizacao\r\n21/12/2026 15:15:12\tpaco\n"
            "21/12/2026 15:15:12\tresultado\tfalha\tuma linha  com quebras\r\n");
  auto entries = journal::read(f / "ATUALIZACAO.LOG");
  // Three lines, two entries: the piece closed by a bare LF is skipped.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].fields, (std::vector<std::string>{"falha", "uma linha  com quebras"}));

  // A journal that cannot be written (its folder is gone) writes nothing and stops nothing.
  journal::Journal nowhere(f / "nada" / "ATUALIZACAO.LOG", clock);
  EXPECT_FALSE(nowhere.open());
  nowhere.write("fim");
}

}  // namespace
}  // namespace keldora::testing
