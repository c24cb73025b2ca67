// The garage logo file: a write killed at its flush leaves the earlier logo
// whole, and the next write removes what it left.
#include "gui/GarageLogo.h"

#include <gtest/gtest.h>

#include <QColor>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/KillAtFlush.h"
#include "tests/support/TempDir.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;

QImage Filled(const QColor& colour) {
  QImage image(200, 84, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

TEST(GarageLogo, WhatAWriteKilledAtItsFlushLeftTheNextWriteRemoves) {
  test::TempDir dir;
  const std::string file = GarageLogoFile(dir.path().string() + "/");
  fs::create_directories(fs::path(file).parent_path());
  std::string error;
  ASSERT_TRUE(WriteLogo(Filled(Qt::red), file, &error)) << error;

  ASSERT_TRUE(test::KillWriterAtFlush([&] { WriteLogo(Filled(Qt::blue), file); }));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(ReadLogo(file).pixelColor(0, 0), QColor(Qt::red)) << "the earlier logo, whole";

  ASSERT_TRUE(WriteLogo(Filled(Qt::blue), file, &error)) << error;
  EXPECT_EQ(ReadLogo(file).pixelColor(0, 0), QColor(Qt::blue));
  for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
    EXPECT_EQ(entry.path().string(), file) << "left behind";
  }
}

// The settings window names the file after its own sentence: the failure
// adds only the system's reason, no text of ours in English.
TEST(GarageLogo, AFailedWriteGivesTheSystemsReasonAlone) {
  test::TempDir dir;
  // Beside a name of the system's longest, no temporary file name fits.
  const std::string file = (dir.path() / std::string(250, 'l')).string();
  std::string error;
  EXPECT_FALSE(WriteLogo(Filled(Qt::red), file, &error));
  EXPECT_EQ(error, std::strerror(ENAMETOOLONG));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace norvia
