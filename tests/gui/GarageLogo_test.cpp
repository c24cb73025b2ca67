// The garage logo file: a write killed at its flush leaves the earlier logo
// whole, and the next write removes what it left.
#include "gui/GarageLogo.h"

#include <gtest/gtest.h>

#include <QColor>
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

}  // namespace
}  // namespace norvia
