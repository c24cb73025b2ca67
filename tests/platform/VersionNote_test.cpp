#include "platform/VersionNote.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

using norvia::ReadVersionNote;
using norvia::test::Quoted;
using norvia::test::ReadFile;
using norvia::test::RunCommand;
using norvia::test::TempDir;
using norvia::test::WriteFile;

// The descriptor of the "Norvia" version note as `readelf -n` shows it, up to
// its first NUL; "" when readelf lists no such note.
std::string VersionByReadelf(const std::filesystem::path& file) {
  std::string output;
  RunCommand(Quoted(NORVIA_READELF) + " -n " + Quoted(file) + " 2>/dev/null", &output);

  std::istringstream lines(output);
  std::string line;
  bool in_note = false;
  while (std::getline(lines, line)) {
    if (line.rfind("  Norvia ", 0) == 0) {
      in_note = line.find("NT_VERSION") != std::string::npos;
      continue;
    }
    std::size_t data = line.find("description data:");
    if (!in_note || data == std::string::npos) continue;
    std::istringstream bytes(line.substr(data + 17));
    std::string text;
    unsigned byte;
    while (bytes >> std::hex >> byte && byte != 0) text += static_cast<char>(byte);
    return text;
  }
  return "";
}

class VersionNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCommand(Quoted(NORVIA_PYTHON3) + " " NORVIA_SOURCE_DIR "/tests/peers/make_elf_notes.py " +
                         Quoted(dir_.path())),
              0);
  }
  TempDir dir_;
};

TEST_F(VersionNoteTest, AgreesWithReadelf) {
  const struct {
    std::filesystem::path file;
    std::string version;
  } cases[] = {
      {std::filesystem::read_symlink("/proc/self/exe"), NORVIA_VERSION_TEXT},
      {dir_ / "elf64_little.bin", "2.3.4.5"},
      {dir_ / "elf32_big.bin", "1.0.0.7"},
      {dir_ / "no_dot.DLL", "5"},
      {dir_ / "other_note.bin", ""},
      {dir_ / "segments64.bin", "3.1.4"},
      {dir_ / "segments32_big.bin", "2.7.1"},
      {dir_ / "elf64_align8.bin", "4.4"},
      {dir_ / "segments64_align8.bin", "4.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    EXPECT_EQ(VersionByReadelf(c.file), c.version);
    EXPECT_EQ(ReadVersionNote(c.file), c.version);
    EXPECT_TRUE(norvia::IsElfFile(c.file));
  }
}

TEST_F(VersionNoteTest, NotElfOrMissingHasNoVersion) {
  WriteFile(dir_ / "text.txt", "just some text, long enough to hold an ELF header of 64 bytes......");
  WriteFile(dir_ / "magic_only", "\x7f" "ELF");
  for (const char* name : {"text.txt", "magic_only", "missing"}) {
    EXPECT_EQ(ReadVersionNote(dir_ / name), "") << name;
  }
  EXPECT_FALSE(norvia::IsElfFile(dir_ / "text.txt"));
  EXPECT_EQ(ReadVersionNote(dir_.path()), "");
}

// A section table that names the same megabyte of notes tens of thousands of
// times: read once, not once for each name (which would take many minutes).
TEST_F(VersionNoteTest, RepeatedNoteAreasAreReadOnce) {
  EXPECT_EQ(ReadVersionNote(dir_ / "many_notes.bin"), "");
}

// Every cut and every damaged byte of a valid file: never a crash, never a
// read outside the file (the sanitizers watch), and a cut file has no note.
TEST_F(VersionNoteTest, DamagedFilesAreSafe) {
  for (const char* name : {"elf64_little.bin", "elf32_big.bin", "segments32_big.bin"}) {
    SCOPED_TRACE(name);
    const std::string whole = ReadFile(dir_ / name);
    ASSERT_FALSE(whole.empty());
    const auto damaged = dir_ / "damaged";
    for (std::size_t length = 0; length < whole.size(); ++length) {
      WriteFile(damaged, whole.substr(0, length));
      EXPECT_EQ(ReadVersionNote(damaged), "") << "cut at " << length;
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
      for (char value : {'\x00', '\x7f', '\xff'}) {
        std::string bytes = whole;
        bytes[at] = value;
        WriteFile(damaged, bytes);
        EXPECT_LE(ReadVersionNote(damaged).size(), 8u) << "byte " << at;
      }
    }
  }
}

}  // namespace
