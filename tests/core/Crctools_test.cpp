#include "core/Crctools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "tests/core/PackageFixtures.h"
#include "tests/support/RunCommand.h"

namespace norvia {

namespace {

using norvia::test::MakePackageFixtures;
using norvia::test::TempDir;
using norvia::test::WriteFile;

std::string In(const TempDir& dir, const std::string& name) { return (dir / name).string(); }

TEST(Crctools, CrcOfGeneratedFilesByBothRules) {
  TempDir dir;
  auto rows = MakePackageFixtures(dir.path());
  ASSERT_GT(rows.size(), 10u);
  for (const auto& row : rows) {
    if (row.file == "crc.tsv") continue;
    SCOPED_TRACE(row.file);
    EXPECT_EQ(GetFileCrc(In(dir, row.file)), row.main_program);
    EXPECT_EQ(GetFileCrc(In(dir, row.file), TPackageRules::Updater), row.updater);
    // The same crc and the file's length from a single reading, by both rules.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(dir / row.file));
    for (auto [rules, crc] : {std::pair{TPackageRules::MainProgram, row.main_program},
                              std::pair{TPackageRules::Updater, row.updater}}) {
      FileCrc state = GetFileCrcAndSize(In(dir, row.file), rules);
      EXPECT_TRUE(state.exists);
      EXPECT_EQ(state.size, size);
      EXPECT_EQ(state.crc, crc);
    }
  }
}

// The byte sum of files around the sizes where the reading changes its way:
// one chunk, more chunks, two threads.
TEST(Crctools, ByteSumOfEveryLength) {
  TempDir dir;
  std::string bytes(17u << 20, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{256} << 10, (std::size_t{256} << 10) + 1,
                           (std::size_t{600} << 10) + 3, bytes.size()}) {
    SCOPED_TRACE(size);
    WriteFile(dir / "file.dat", bytes.substr(0, size));
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += static_cast<signed char>(bytes[i]);
    const std::string expected = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)));
    FileCrc crc = GetFileCrcAndSize(In(dir, "file.dat"));
    EXPECT_TRUE(crc.exists);
    EXPECT_EQ(crc.size, static_cast<std::int64_t>(size));
    EXPECT_EQ(crc.crc, expected);
    EXPECT_EQ(GetByteSum(In(dir, "file.dat")), expected);
  }
}

TEST(Crctools, MissingOrUnreadableFileHasNoCrc) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.bin");
  for (const char* name : {"missing.txt", "missing.cli", "folder.bin"}) {
    EXPECT_EQ(GetFileCrc(In(dir, name)), "") << name;
    EXPECT_EQ(GetByteSum(In(dir, name)), "") << name;
    FileCrc state = GetFileCrcAndSize(In(dir, name));
    EXPECT_FALSE(state.exists) << name;
    EXPECT_EQ(state.size, 0) << name;
  }
}

// `read` on another thread; still blocked on the FIFO after five seconds, it
// is released by writers that come and go until it ends, and answers "blocked".
std::string ReadWithin(const std::string& fifo, const std::function<std::string()>& read) {
  auto answer = std::async(std::launch::async, read);
  if (answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return answer.get();
  do {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  } while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
  answer.get();
  return "blocked";
}

// A FIFO waits for a writer and a device may never end: neither is read, and
// both get the answer of a file that cannot be read.
TEST(Crctools, OnlyRegularFilesAreRead) {
  TempDir dir;
  for (const char* name : {"pipe", "pipe.cli", "pipe.CRY", "pipe.exe", "pipe.txt"}) {
    const std::string fifo = In(dir, name);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadWithin(fifo, [&] { return GetFileCrc(fifo); }), "") << name;
    EXPECT_EQ(ReadWithin(fifo, [&] { return GetFileCrc(fifo, TPackageRules::Updater); }), "") << name;
    EXPECT_EQ(ReadWithin(fifo, [&] { return GetByteSum(fifo); }), "") << name;
    EXPECT_EQ(ReadWithin(fifo, [&] { return GetCryVersion(fifo); }), "") << name;
    EXPECT_EQ(ReadWithin(fifo, [&] { return GetFileVersionString(fifo); }), "") << name;
    EXPECT_EQ(ReadWithin(fifo, [&] { return GetPackageVersion(fifo); }), "") << name;
  }
  EXPECT_EQ(GetFileCrc("/dev/null"), "");
  EXPECT_EQ(GetByteSum("/dev/zero"), "");
}

// Opening is what a device acts on (a serial port raises its lines, a tape
// rewinds): what a link leads to is opened only when it is a regular file.
TEST(Crctools, NothingButARegularFileIsOpenedThroughALink) {
  TempDir dir;
  const std::string fifo = In(dir, "pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "file.bin", "abc");
  std::filesystem::create_symlink(fifo, dir / "to_pipe.bin");
  std::filesystem::create_symlink(dir / "file.bin", dir / "to_file.bin");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  EXPECT_EQ(GetFileCrc(In(dir, "to_pipe.bin")), "");
  EXPECT_EQ(GetFileCrc(In(dir, "to_file.bin")), GetByteSum(In(dir, "file.bin")));
  EXPECT_FALSE(GetFileCrc(In(dir, "to_file.bin")).empty());
  alignas(inotify_event) char events[256];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO behind the link was opened";
  ::close(watch);
}

// Whatever a name or a link leads to other than a regular file gets no crc
// and no size, and nothing waits; a link inside the path is followed as usual.
TEST(Crctools, LinksAndSpecialFilesHaveNoCrc) {
  TempDir dir;
  WriteFile(dir / "real/file.bin", "abc");
  ASSERT_EQ(::mkfifo(In(dir, "pipe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = In(dir, "socket.bin");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  namespace fs = std::filesystem;
  fs::create_symlink("/dev/null", dir / "to_null.bin");
  fs::create_symlink(dir / "real", dir / "to_folder.bin");
  fs::create_symlink(dir / "nowhere", dir / "dangling.bin");
  fs::create_symlink(dir / "to_pipe.bin", dir / "to_link_to_pipe.bin");
  fs::create_symlink(dir / "pipe", dir / "to_pipe.bin");
  fs::create_symlink(dir / "loop.bin", dir / "loop.bin");
  fs::create_symlink(dir / "real", dir / "linked");
  for (const char* name : {"socket.bin", "to_null.bin", "to_folder.bin", "dangling.bin", "to_pipe.bin",
                           "to_link_to_pipe.bin", "loop.bin", "linked/nowhere.bin", "real/file.bin/below"}) {
    const std::string path = In(dir, name);
    EXPECT_EQ(ReadWithin(In(dir, "pipe"), [&] { return GetFileCrc(path); }), "") << name;
    EXPECT_EQ(ReadWithin(In(dir, "pipe"), [&] { return GetByteSum(path); }), "") << name;
    const FileCrc state = GetFileCrcAndSize(path);
    EXPECT_FALSE(state.exists) << name;
    EXPECT_EQ(state.crc, "") << name;
  }
  EXPECT_EQ(GetFileCrc(In(dir, "linked/file.bin")), GetByteSum(In(dir, "real/file.bin")));
  EXPECT_FALSE(GetFileCrc(In(dir, "linked/file.bin")).empty());
  ::close(listener);
}

TEST(Crctools, ProgramFilesGiveTheirVersionNote) {
  TempDir dir;
  ASSERT_EQ(test::RunCommand(test::Quoted(NORVIA_PYTHON3) + " " NORVIA_SOURCE_DIR "/tests/peers/make_elf_notes.py " +
                             test::Quoted(dir.path())),
            0);

  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(GetFileVersionString(self), NORVIA_VERSION_TEXT);
  EXPECT_EQ(GetFileCrc(self), NORVIA_VERSION_TEXT);
  // An ELF file is a program file whatever its name.
  EXPECT_EQ(GetFileCrc(In(dir, "elf32_big.bin")), "1.0.0.7");
  // A version without a dot, or no version at all: the byte sum.
  for (const char* name : {"no_dot.DLL", "other_note.bin"}) {
    EXPECT_EQ(GetFileCrc(In(dir, name)), GetByteSum(In(dir, name))) << name;
  }
  WriteFile(dir / "windows.EXE", "MZ not an ELF file");
  EXPECT_EQ(GetFileVersionString(In(dir, "windows.EXE")), "");
  EXPECT_EQ(GetFileCrc(In(dir, "windows.EXE")), GetByteSum(In(dir, "windows.EXE")));
}

TEST(Crctools, ForceDirectoryPathMakesEveryLevel) {
  TempDir dir;
  EXPECT_TRUE(ForceDirectoryPath(dir / "A/B/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "A/B"));
  EXPECT_TRUE(ForceDirectoryPath(dir / "A/B"));  // already there
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(ForceDirectoryPath(dir / "file/C"));
  EXPECT_FALSE(ForceDirectoryPath(""));
}

}  // namespace

}  // namespace norvia
