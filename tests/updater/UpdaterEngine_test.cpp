// Setup generation as the updater engine's operation 3: when it is accepted,
// the statuses and texts it publishes, and how an abort ends it.
#include "updater/UpdaterEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/QueueDispatcher.h"
#include "tests/support/TempDir.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::QueueDispatcher;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An engine whose last check found the program folder up to date with
// `files`, driven from the test thread as its GUI thread.
class UpdaterEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "template", "setup template");
    fs::create_directories(dir / "temp");
    engine = std::make_unique<UpdaterEngine>(MainProgramPolicy(), &gui);
    engine->AppFolder = dir / "app";
    engine->SetupTemplate = dir / "template";
    engine->SetupFileName = setup();
    engine->TempPath = dir / "temp";
    engine->OnStatus = [this](int code, const sStatusStrings& texts) {
      statuses.push_back(code);
      last_texts = texts;
    };
    engine->OnFileName = [this](const std::string& text) {
      if (!text.empty()) file_texts.push_back(text);
    };
    engine->Resume();
  }
  void TearDown() override { engine.reset(); }

  fs::path setup() const { return dir / "out/Setup.exe"; }

  void UpToDate(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, content] : files) {
      std::string native = name;
      for (char& c : native) c = c == '\\' ? '/' : c;
      WriteFile(dir / ("app/" + native), content);
      engine->FileNames.push_back(name);
    }
    engine->SetStatus(7, "");
    statuses.clear();
  }

  bool WaitUntil(const std::function<bool()>& done) { return gui.DrainUntil(done, 60000); }

  TempDir dir;
  QueueDispatcher gui;
  std::unique_ptr<UpdaterEngine> engine;
  std::vector<int> statuses;
  sStatusStrings last_texts;
  std::vector<std::string> file_texts;
};

TEST_F(UpdaterEngineTest, AcceptedOnlyWhenTheProgramIsUpToDateOrInstalled) {
  for (int status : {0, 5, 6, 14, 19}) {
    engine->SetStatus(status, "");
    EXPECT_FALSE(engine->GenerateSetup()) << status;
  }
  for (int status : {7, 18}) {
    engine->SetStatus(status, "");
    EXPECT_TRUE(engine->GenerateSetup()) << status;
    EXPECT_FALSE(engine->GenerateSetup()) << "running";
    ASSERT_TRUE(WaitUntil([&] { return engine->IsIdle() && engine->StatusCode == 24; }));
  }
}

TEST_F(UpdaterEngineTest, GeneratesTheSetupWithItsStatuses) {
  UpToDate({{"NorviaManager", std::string(100000, 'x')}, {"Help\\manual.txt", "manual"}});
  ASSERT_TRUE(engine->GenerateSetup());
  ASSERT_TRUE(WaitUntil([&] { return engine->IsIdle() && !statuses.empty() && statuses.back() == 23; }));
  EXPECT_EQ(statuses, (std::vector<int>{0, 20, 21, 22, 23}));
  EXPECT_EQ(last_texts.Title, "Setup generation");
  EXPECT_EQ(last_texts.StatusLine, "Setup generation complete");
  EXPECT_EQ(file_texts, (std::vector<std::string>{"NorviaManager (1 of 2)", "Help\\manual.txt (2 of 2)"}));
  EXPECT_EQ(ReadFile(setup()).substr(0, 14), "setup template");
  EXPECT_TRUE(fs::is_empty(dir / "temp"));
}

TEST_F(UpdaterEngineTest, AFailureIsLoggedWithItsMessage) {
  UpToDate({{"readme.txt", "readme"}});
  engine->FileNames.push_back("missing.txt");
  ASSERT_TRUE(engine->GenerateSetup());
  ASSERT_TRUE(WaitUntil([&] { return engine->IsIdle() && !statuses.empty() && statuses.back() == 24; }));
  EXPECT_EQ(last_texts.LogLine,
            "Setup generation error: An error occurred while compressing files (Unable to create Zip file because "
            "unable to open file " + (dir / "app/missing.txt").string() + ")");
  EXPECT_FALSE(fs::exists(setup()));
}

// Aborted while a file is being compressed: with reason 0 the generation ends
// with status 27, with reason 1 without a further status; neither leaves a
// setup file or a temporary folder.
class UpdaterEngineAbort : public UpdaterEngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(UpdaterEngineAbort, EndsTheGenerationWithinAChunk) {
  std::string big(3000000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 7 % 26);
  UpToDate({{"big.txt", big}});
  const auto reason = static_cast<std::uint8_t>(GetParam());
  engine->OnFileProgress = [&](std::int64_t position, std::int64_t, const std::string&) {
    if (position > 0 && position < 100) engine->Abort(reason);
  };
  ASSERT_TRUE(engine->GenerateSetup());
  ASSERT_TRUE(WaitUntil([&] { return engine->IsFinished(); }));
  const std::vector<int> expected = reason == 0 ? std::vector<int>{0, 20, 27} : std::vector<int>{0, 20};
  EXPECT_EQ(statuses, expected);
  EXPECT_FALSE(fs::exists(setup()));
  EXPECT_TRUE(fs::is_empty(dir / "temp"));
}

INSTANTIATE_TEST_SUITE_P(Reason, UpdaterEngineAbort, ::testing::Values(0, 1));

// Aborted with reason 0 once the last part is in the setup, when only writing
// it out remains: the setup is written, and reported done.
TEST_F(UpdaterEngineTest, AnAbortAfterTheLastPartReportsTheWrittenSetup) {
  UpToDate({{"readme.txt", "readme"}});
  engine->OnOverallProgress = [&](std::int64_t position, std::int64_t maximum, const std::string&) {
    if (engine->StatusCode == 22 && maximum > 0 && position == maximum) engine->Abort(0);
  };
  ASSERT_TRUE(engine->GenerateSetup());
  ASSERT_TRUE(WaitUntil([&] { return !statuses.empty() && (statuses.back() == 23 || statuses.back() == 27); }));
  EXPECT_EQ(statuses, (std::vector<int>{0, 20, 21, 22, 23}));
  EXPECT_EQ(ReadFile(setup()).substr(0, 14), "setup template");
}

}  // namespace
}  // namespace norvia
