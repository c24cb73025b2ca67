// The updater's status texts: its own wording, shown in the program language,
// logged in English.
#include "updater/UpdaterPolicy.h"

#include <gtest/gtest.h>

#include "core/QMLanguage.h"
#include "updates/StatusTexts.h"

namespace norvia {
namespace {

TEST(UpdaterPolicy, WordsAndTranslatesTheShownTextsButNotTheLogLine) {
  const EnginePolicy policy = UpdaterPolicy();
  sStatusStrings texts;
  ApplyStatus(12, "disk full", policy, &texts);
  EXPECT_EQ(texts.LogLine, "Check error: An error occured while checking files to be updated (disk full)");
  ApplyStatus(5, "", policy, &texts);
  EXPECT_EQ(texts.StatusLine, "Need to download files");

  QMLanguage german;
  german.SelectLanguage("DE");
  Language = &german;
  ApplyStatus(15, "HTTP 404", policy, &texts);
  Language = nullptr;
  EXPECT_EQ(texts.LogLine, "Download error: An error occured while downloading files (HTTP 404)");
  EXPECT_EQ(texts.Title, "Download-Fehler");
  EXPECT_EQ(texts.StatusLine, "Beim Herunterladen der Dateien ist ein Fehler aufgetreten");
  EXPECT_EQ(texts.FileProgressTitle, "Aktuelle Datei:");

  // The main program's engine keeps its English texts and wording.
  ApplyStatus(15, "HTTP 404", MainProgramPolicy(), &texts);
  EXPECT_EQ(texts.StatusLine, "An error occurred while downloading files");
}

}  // namespace
}  // namespace norvia
