#include "platform/files/path_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

// A folder's names are kept between look-ups while its modification time stands; every change of
// its names (a file made, renamed, erased, or the folder replaced) is seen at the next look-up.
TEST(PathView, KeptNamesFollowTheFolderChanges) {
  ScratchFolder dir;
  const auto folder = dir / "Dados";
  std::filesystem::create_directories(folder);
  write_file(folder / "Alfa.DBF", "x");
  // Settled folders are the ones whose names are kept: dates in the past, each one new.
  int hours = 0;
  auto settle = [&](const std::filesystem::path& f) {
    std::filesystem::last_write_time(f, std::filesystem::file_time_type::clock::now() - std::chrono::hours(++hours));
  };
  settle(folder);
  EXPECT_EQ(files::find_ignoring_case(folder, "alfa.dbf"), "Alfa.DBF");
  EXPECT_EQ(files::find_ignoring_case(folder, "beta.dbf"), std::nullopt);

  write_file(folder / "Beta.DBF", "x");  // made now: the folder's time moves
  EXPECT_EQ(files::find_ignoring_case(folder, "beta.dbf"), "Beta.DBF");
  settle(folder);
  EXPECT_EQ(files::find_ignoring_case(folder, "BETA.DBF"), "Beta.DBF");

  std::filesystem::rename(folder / "Beta.DBF", folder / "Gama.DBF");
  settle(folder);
  EXPECT_EQ(files::find_ignoring_case(folder, "beta.dbf"), std::nullopt);
  EXPECT_EQ(files::find_ignoring_case(folder, "gama.dbf"), "Gama.DBF");

  // A folder left alone only a moment ago may be kept too; a name made right after is still seen.
  for (int i = 0; i < 20; ++i) {
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(200));
    const std::string name = "Rapido" + std::to_string(i) + ".DBF";
    EXPECT_EQ(files::find_ignoring_case(folder, "rapido" + std::to_string(i) + ".dbf"), std::nullopt);
    write_file(folder / name, "x");
    EXPECT_EQ(files::find_ignoring_case(folder, "RAPIDO" + std::to_string(i) + ".dbf"), name);
  }

  // Another folder under the same name, even with the same time, has its own names.
  const auto time = std::filesystem::last_write_time(folder);
  std::filesystem::rename(folder, dir / "Antigos");
  std::filesystem::create_directories(folder);
  write_file(folder / "Delta.DBF", "x");
  std::filesystem::last_write_time(folder, time);
  EXPECT_EQ(files::find_ignoring_case(folder, "gama.dbf"), std::nullopt);
  EXPECT_EQ(files::find_ignoring_case(folder, "delta.dbf"), "Delta.DBF");
}
