// The updater's command line as the main program's launcher passes it.
#include "updater/UpdaterCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvia {
namespace {

std::vector<std::string> Update(std::string run_mode = "0", std::string app_folder = "/opt/Norvia/") {
  return {"4242", run_mode, "13", " http://127.0.0.1/update/NorviaManager.xml?NA=G ", " ", " De ", app_folder,
          "/opt/Norvia/NorviaManager", "NorviaManager", "UpDate NorviaManager"};
}

TEST(UpdaterCommandLine, FewerThanTenArgumentsStartNothing) {
  std::vector<std::string> nine = Update();
  nine.pop_back();
  EXPECT_FALSE(ReadUpdaterCommandLine(nine, "/cwd"));
  EXPECT_FALSE(ReadUpdaterCommandLine({}, "/cwd"));
}

TEST(UpdaterCommandLine, TextsAreTrimmedAndTheFolderEndsWithASlash) {
  const auto line = ReadUpdaterCommandLine(Update(), "/cwd");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->RunMode, 0);
  EXPECT_EQ(line->RunFlags, 13);
  EXPECT_EQ(line->ListUrl, "http://127.0.0.1/update/NorviaManager.xml?NA=G");
  EXPECT_EQ(line->ListDate, "") << "a quoted blank is an empty text";
  EXPECT_EQ(line->LanguageCode, "De") << "kept in the case given: the list's folders compare it exactly";
  EXPECT_EQ(line->AppExe, "/opt/Norvia/NorviaManager");
  EXPECT_EQ(line->AppCaption, "NorviaManager");
  EXPECT_EQ(line->UpdaterCaption, "UpDate NorviaManager");
  EXPECT_FALSE(line->SetupMode());
  EXPECT_EQ(line->SetupTemplate, "");

  const struct {
    const char* given;
    const char* folder;
  } folders[] = {{"/opt/Norvia/", "/opt/Norvia/"}, {"/opt/Norvia", "/opt/Norvia/"}, {" ", "/cwd/"}, {"", "/cwd/"}};
  for (const auto& folder : folders) {
    EXPECT_EQ(ReadUpdaterCommandLine(Update("0", folder.given), "/cwd")->AppFolder, folder.folder) << folder.given;
  }
}

TEST(UpdaterCommandLine, NumbersReadAsAtoiWithWrapAround) {
  const struct {
    const char* mode;
    const char* flags;
    int run_mode;
    int run_flags;
  } cases[] = {
      {"257", "15", 1, 15},                  // low 8 bits of the mode: setup mode
      {"abc", "12x", 0, 12},                 // letters alone give 0, digits stop at a letter
      {"-1", "4294967309", -1, 13},          // 2^32 + 13 wraps to 13
      {" +2", "-2147483648", 2, INT32_MIN},  // a sign is taken once
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = Update(c.mode);
    arguments[2] = c.flags;
    const auto line = ReadUpdaterCommandLine(arguments, "/cwd");
    ASSERT_TRUE(line) << c.mode;
    EXPECT_EQ(line->RunMode, c.run_mode) << c.mode;
    EXPECT_EQ(line->RunFlags, c.run_flags) << c.flags;
  }
}

TEST(UpdaterCommandLine, SetupModeTakesTheHeaderFields) {
  std::vector<std::string> arguments = Update("1");
  for (const char* more : {"/opt/setup-template", "65537", "Norvia Setup", "Second line", "0123456789ABCDEFGH"}) {
    arguments.push_back(more);
  }
  for (int entry = 1; entry <= 12; ++entry) arguments.push_back(" entry " + std::to_string(entry) + " ");
  ASSERT_EQ(arguments.size(), 27u);
  const auto line = ReadUpdaterCommandLine(arguments, "/cwd");
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->SetupMode());
  EXPECT_EQ(line->SetupTemplate, "/opt/setup-template");
  EXPECT_EQ(line->Header.SetupNumber, 1) << "low 16 bits";
  EXPECT_EQ(line->Header.SetupText1, "Norvia Setup");
  EXPECT_EQ(line->Header.SetupText2, "Second line");
  EXPECT_EQ(line->Header.SetupText3, "0123456789ABCDEFGH") << "cut to its field when the header is written";
  ASSERT_EQ(line->Header.SetupEntries.size(), 10u) << "arguments 26 and 27 are ignored";
  EXPECT_EQ(line->Header.SetupEntries.front(), "entry 1");
  EXPECT_EQ(line->Header.SetupEntries.back(), "entry 10");
  EXPECT_EQ(line->Header.SetupAppExe, "NorviaManager") << "the main program relative to the program folder";

  arguments.resize(17);
  EXPECT_EQ(ReadUpdaterCommandLine(arguments, "/cwd")->Header.SetupEntries.size(), 2u);

  // Only setup mode reads past the tenth argument.
  std::vector<std::string> other = arguments;
  other[1] = "2";
  const auto mode2 = ReadUpdaterCommandLine(other, "/cwd");
  EXPECT_EQ(mode2->SetupTemplate, "");
  EXPECT_TRUE(mode2->Header.SetupEntries.empty());
  EXPECT_EQ(mode2->Header.SetupAppExe, "");
}

}  // namespace
}  // namespace norvia
