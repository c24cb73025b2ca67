#include "updates/InstallFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using norvia::InstallBatch;
using norvia::test::ReadFile;
using norvia::test::TempDir;
using norvia::test::WriteFile;

int Mode(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A folder on another file system than the temporary folder, removed at the end.
class OtherFileSystem {
 public:
  OtherFileSystem() {
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
      return;
    std::string pattern = "/dev/shm/norvia-install-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~OtherFileSystem() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  bool available() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(InstallBatch, ReplacesKeepingTheModeOrChoosesOne) {
  TempDir app;
  struct Case {
    const char* name;
    const char* content;
    int old_mode;  // -1: no installed file
    int new_mode;
  } cases[] = {
      {"kept.txt", "new", 0600, 0600},
      {"tool", "\x7f" "ELF\x02\x01", -1, 0755},
      {"script", "#!/bin/sh\n", -1, 0755},
      {"plain.txt", "text", -1, 0644},
  };
  InstallBatch batch;
  std::string error;
  for (const Case& c : cases) {
    WriteFile(app / "Tmp" / c.name, c.content);
    if (c.old_mode >= 0) {
      WriteFile(app / c.name, "old");
      ::chmod((app / c.name).c_str(), static_cast<mode_t>(c.old_mode));
    }
    ASSERT_TRUE(batch.Add(app / "Tmp" / c.name, app / c.name, &error)) << error;
  }
  EXPECT_EQ(ReadFile(app / "kept.txt"), "old") << "nothing is in place before the commit";
  ASSERT_TRUE(batch.Commit(&error)) << error;
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFile(app / c.name), c.content) << c.name;
    EXPECT_EQ(Mode(app / c.name), c.new_mode) << c.name;
    EXPECT_FALSE(fs::exists(app / "Tmp" / c.name)) << c.name;
  }
}

// A file that cannot be put in place keeps the installed file and its
// download; the files before it are installed, those after it are not.
TEST(InstallBatch, FailureKeepsTheOldFiles) {
  TempDir app;
  std::string error;
  {
    InstallBatch batch;
    EXPECT_FALSE(batch.Add(app / "Tmp/missing", app / "b", &error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(fs::exists(app / "b"));
  }
  for (const char* name : {"a.txt", "b", "c.txt"}) WriteFile(app / "Tmp" / name, std::string("new ") + name);
  WriteFile(app / "a.txt", "old a");
  WriteFile(app / "b/inside", "a folder stands where the file goes");
  WriteFile(app / "c.txt", "old c");
  {
    InstallBatch batch;
    for (const char* name : {"a.txt", "b", "c.txt"}) ASSERT_TRUE(batch.Add(app / "Tmp" / name, app / name, &error));
    error.clear();
    EXPECT_FALSE(batch.Commit(&error));
    EXPECT_NE(error.find((app / "b").string()), std::string::npos) << error;
  }
  EXPECT_EQ(ReadFile(app / "a.txt"), "new a.txt");
  EXPECT_EQ(ReadFile(app / "b/inside"), "a folder stands where the file goes");
  EXPECT_EQ(ReadFile(app / "Tmp/b"), "new b");
  EXPECT_EQ(ReadFile(app / "c.txt"), "old c");
  EXPECT_EQ(ReadFile(app / "Tmp/c.txt"), "new c.txt");
  EXPECT_EQ(Entries(app.path()), 4u) << "nothing else left beside the files";

  // A batch dropped before its commit changes nothing.
  {
    InstallBatch batch;
    ASSERT_TRUE(batch.Add(app / "Tmp/c.txt", app / "c.txt", &error));
  }
  EXPECT_EQ(ReadFile(app / "c.txt"), "old c");
}

// However many files a batch copies from another file system, it holds only
// a bounded number of them open.
TEST(InstallBatch, LongBatchOfCopiesStaysWithinTheOpenFileLimit) {
  OtherFileSystem other;
  if (!other.available()) GTEST_SKIP() << "no second file system at hand";
  TempDir app;
  constexpr int kFiles = 600;
  auto relative = [](int i) { return "f" + std::to_string(i % 7) + "/file" + std::to_string(i); };
  for (int i = 0; i < kFiles; ++i) {
    WriteFile(other.path() / relative(i), "new " + std::to_string(i));
    fs::create_directories((app / relative(i)).parent_path());
  }
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const rlimit tight{std::min<rlim_t>(saved.rlim_cur, static_cast<rlim_t>(Entries("/proc/self/fd") + 300)),
                     saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::string error;
  bool added = true, committed = false;
  {
    InstallBatch batch;
    for (int i = 0; i < kFiles && added; ++i) added = batch.Add(other.path() / relative(i), app / relative(i), &error);
    committed = added && batch.Commit(&error);
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(committed) << error;
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(ReadFile(app / relative(i)), "new " + std::to_string(i)) << relative(i);
}

// From another file system the content is copied beside the target; the
// copy a killed writer left there (no writer holds its lock) goes, one that
// a live writer holds stays.
TEST(InstallBatch, CopiesWhenTheWorkingFolderIsOnAnotherFileSystem) {
  OtherFileSystem other;
  if (!other.available()) GTEST_SKIP() << "no second file system at hand";
  TempDir app;
  fs::path source = other.path() / "a.bin";
  std::string content(3 << 20, 'x');
  WriteFile(source, content);
  WriteFile(app / "a.bin", "old");
  ::chmod((app / "a.bin").c_str(), 0640);
  WriteFile(app / "a.bin.tmp-K1LLED", "left by a killed writer");
  WriteFile(app / "a.bin.tmp-L1VING", "being written");
  int live = ::open((app / "a.bin.tmp-L1VING").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

  InstallBatch batch;
  std::string error;
  ASSERT_TRUE(batch.Add(source, app / "a.bin", &error)) << error;
  EXPECT_EQ(ReadFile(app / "a.bin"), "old");
  ASSERT_TRUE(batch.Commit(&error)) << error;
  ::close(live);
  EXPECT_EQ(ReadFile(app / "a.bin"), content);
  EXPECT_EQ(Mode(app / "a.bin"), 0640);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(app / "a.bin.tmp-K1LLED"));
  EXPECT_TRUE(fs::exists(app / "a.bin.tmp-L1VING"));
  EXPECT_EQ(Entries(app.path()), 2u) << "no temporary file of this batch left";
}

// A download that is no longer the file that was added (gone, or a FIFO, a
// link or another file in its place) fails the commit before any target
// changes, and a FIFO does not hold it up.
TEST(InstallBatch, DownloadChangedBeforeCommitKeepsEveryTarget) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"deleted", [](const fs::path& download) { fs::remove(download); }},
      {"fifo",
       [](const fs::path& download) {
         fs::remove(download);
         ASSERT_EQ(::mkfifo(download.c_str(), 0600), 0);
       }},
      {"link",
       [](const fs::path& download) {
         fs::rename(download, download.string() + ".real");
         fs::create_symlink(download.string() + ".real", download);
       }},
      {"other file",
       [](const fs::path& download) {
         WriteFile(download.string() + ".other", "not what was added");
         fs::rename(download.string() + ".other", download);
       }},
  };
  for (const Case& c : cases) {
    TempDir app;
    for (const char* name : {"a.txt", "b.txt"}) {
      WriteFile(app / "Tmp" / name, "new");
      WriteFile(app / name, "old");
    }
    InstallBatch batch;
    std::string error;
    ASSERT_TRUE(batch.Add(app / "Tmp/a.txt", app / "a.txt", &error)) << error;
    ASSERT_TRUE(batch.Add(app / "Tmp/b.txt", app / "b.txt", &error)) << error;
    c.change(app / "Tmp/b.txt");
    auto committed = std::async(std::launch::async, [&] { return batch.Commit(&error); });
    bool blocked = false;
    while (committed.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      blocked = true;  // released by a writer
      const int writer = ::open((app / "Tmp/b.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_FALSE(blocked) << c.name;
    EXPECT_FALSE(committed.get()) << c.name;
    EXPECT_NE(error.find("Tmp/b.txt"), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(ReadFile(app / "a.txt"), "old") << c.name;
    EXPECT_EQ(ReadFile(app / "b.txt"), "old") << c.name;
  }
}

// A batch of renamed downloads longer than a group, into more folders than
// the process may hold open, under a tight open-file limit.
TEST(InstallBatch, LongBatchIntoManyFoldersStaysWithinTheOpenFileLimit) {
  TempDir app;
  constexpr int kFiles = 2000;
  auto relative = [](int i) { return "d" + std::to_string(i) + "/file"; };
  for (int i = 0; i < kFiles; ++i) {
    WriteFile(app / "Tmp" / relative(i), "new " + std::to_string(i));
    fs::create_directories(app / ("d" + std::to_string(i)));
  }
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const rlimit tight{std::min<rlim_t>(saved.rlim_cur, static_cast<rlim_t>(Entries("/proc/self/fd") + 40)),
                     saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::string error;
  bool added = true, committed = false;
  {
    InstallBatch batch;
    for (int i = 0; i < kFiles && added; ++i) added = batch.Add(app / "Tmp" / relative(i), app / relative(i), &error);
    committed = added && batch.Commit(&error);
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(committed) << error;
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(ReadFile(app / relative(i)), "new " + std::to_string(i)) << relative(i);
}

}  // namespace
