#include "platform/files/path_view.h"

#include <gtest/gtest.h>

#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::ScratchFolder;
using keldora::testing::write_file;

TEST(PathView, ResolvesComponentsIgnoringCase) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir / "Loja/Dados");
  write_file(dir / "Loja/Escritorio.EXE", "x");
  files::PathView view;
  view.map_drive('E', dir.path());
  EXPECT_EQ(*view.resolve("e:\\loja\\escritorio.exe"), dir / "Loja/Escritorio.EXE");
  EXPECT_EQ(*view.resolve("E:/LOJA/dados/novo.txt"), dir / "Loja/Dados/novo.txt");
  ASSERT_TRUE(view.change_folder("E:\\LOJA"));
  EXPECT_EQ(view.current(), "E:\\Loja\\");
  EXPECT_EQ(view.current_drive(), 'E');
  EXPECT_EQ(*view.resolve("DADOS\\..\\escritorio.exe"), dir / "Loja/Escritorio.EXE");
  EXPECT_EQ(*view.resolve("\\Loja"), dir / "Loja");  // rooted on the current drive
  // ".." stops at the root of the drive, as on Windows: nothing outside the drive's folder is reached.
  EXPECT_EQ(*view.resolve("..\\..\\..\\x.txt"), dir / "x.txt");
  EXPECT_EQ(*view.resolve("E:\\..\\x.txt"), dir / "x.txt");
  EXPECT_FALSE(view.resolve("Q:\\x"));               // a drive that is not mapped is absent
  EXPECT_FALSE(view.change_folder("nada"));
  {
    auto guard = view.guard();
    ASSERT_TRUE(view.change_folder("Dados"));
    EXPECT_EQ(view.current(), "E:\\Loja\\Dados\\");
  }
  EXPECT_EQ(view.current(), "E:\\Loja\\");
}

TEST(PathView, ExactSpellingWinsOverOtherCase) {
  ScratchFolder dir;
  write_file(dir / "caddes.dbf", "lower");
  write_file(dir / "CADDES.DBF", "upper");
  files::PathView view;
  ASSERT_TRUE(view.change_folder(dir.path().string()));
  EXPECT_EQ(view.resolve("CADDES.DBF")->filename(), "CADDES.DBF");
  EXPECT_EQ(view.resolve("caddes.dbf")->filename(), "caddes.dbf");
  EXPECT_EQ(view.resolve("CadDes.dbf")->filename(), "CADDES.DBF");  // first in byte order
}
