/*
 * Builds a setup program from the program folder's files in four stages that Run calls in order.
 * Begin prepares a private temporary folder and checks the inputs. Compress writes the listed
 * files into a split ZIP of numbered parts in that folder, and Check reads the parts back and
 * compares their entry count. Assemble then joins the template, the parts and a header into the
 * setup file through AtomicFile. Each stage reports its start status (20, 21 or 22) and its
 * progress through the optional callbacks in reports_, and polls AbortPoint between steps; a
 * failing stage records 24, 25 or 26 through End, and success ends with 23.
 */
#include "updater/SetupGenerator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/LogicalPath.h"
#include "updater/SplitZipTester.h"
#include "updater/SplitZipWriter.h"

namespace norvia {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

// A file that grows while it is read stays at 100.
std::int64_t Percent(std::uint64_t done, std::uint64_t total) {
  // Example: done 150 of total 100 gives 100, and done 1 of 3 gives 33.
  return total == 0 ? 100 : static_cast<std::int64_t>(std::min(done, total) * 100 / total);
}

// A missing or non-regular file counts as 0 bytes, so it adds nothing to the progress total.
std::uint64_t SizeOf(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool IsRegularFile(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A logical path as a ZIP entry name: "/" between folders.
std::string EntryName(std::string logical) {
  // Example: "Data\Help.txt" becomes "Data/Help.txt".
  for (char& c : logical) {
    if (c == '\\') c = '/';
  }
  return logical;
}

// True for names whose LogicalPathKey ends in ".CRY"; the result is passed to SplitZipWriter::Add
// as that file's third argument.
bool IsStoredFile(const std::string& logical) { return LogicalPathKey(logical).ends_with(".CRY"); }

// Both this run's folder and the sweep of folders left by earlier runs use this prefix, so they
// must keep the same one.
constexpr char kTempFolderPrefix[] = "UpdaterTemp-";

// Used both to create the setup file and to find its leftover temporary files, so the two uses
// must agree.
AtomicWriteOptions SetupFileOptions() {
  AtomicWriteOptions options;
  options.new_file_mode = 0755;  // a program
  return options;
}

}  // namespace

SetupGenerator::SetupGenerator(SetupJob job, SetupReports reports)
    : job_(std::move(job)), reports_(std::move(reports)) {}

// Returns the final status: 23, a stage's failure status, or 0 when a stage stopped at a bare
// AbortPoint without calling End, in which case no status is reported.
int SetupGenerator::Run() {
  // Cleared so that a second Run does not report the first run's outcome.
  end_status_ = 0;
  message_.clear();
  try {
    if (Begin() && Compress() && Check() && Assemble()) End(23, "");
  } catch (const std::exception& error) {
    // An exception is charged to the stage that was running, because each stage sets stage_status_
    // when it begins.
    End(stage_status_, error.what());
  } catch (...) {
    End(stage_status_, "unexpected error");
  }
  // Tidied before the last status, whose handler may end the program.
  temp_folder_.Remove();
  if (end_status_ != 0 && reports_.status) reports_.status(end_status_, message_);
  return end_status_;
}

// Always returns false, so a stage can return End(...) to stop the chain in Run.
bool SetupGenerator::End(int code, std::string message) {
  end_status_ = code;
  message_ = std::move(message);
  return false;
}

bool SetupGenerator::AbortPoint() { return reports_.abort_point && reports_.abort_point(); }

std::filesystem::path SetupGenerator::PartPath(int part) const {
  char name[32];
  // Parts are numbered from 1: part 1 is UpdaterTemp.001 and part 12 is UpdaterTemp.012.
  std::snprintf(name, sizeof name, "UpdaterTemp.%03d", part);
  return temp_folder_.path() / name;
}

bool SetupGenerator::Begin() {
  stage_status_ = 24;
  if (reports_.status) reports_.status(20, "");
  if (reports_.reset) reports_.reset();
  if (AbortPoint()) return false;
  if (job_.TempPath.empty()) {
    std::error_code ec;
    job_.TempPath = std::filesystem::temp_directory_path(ec);
    if (ec) job_.TempPath = "/tmp";
  }
  // What earlier generations cut off by a kill left behind.
  RemoveAbandonedFolders(job_.TempPath, kTempFolderPrefix);
  RemoveAbandonedFiles(job_.SetupFileName, SetupFileOptions());
  std::string error;
  if (!temp_folder_.Create(job_.TempPath, kTempFolderPrefix, &error)) return End(24, error);
  if (!IsRegularFile(job_.SetupTemplate)) return End(24, "Unable to open file " + job_.SetupTemplate.string());
  if (job_.FileNames.empty()) return End(24, "Unable to create Zip file because the file list is empty");
  return true;
}

bool SetupGenerator::Compress() {
  std::vector<std::filesystem::path> sources;
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  // All sizes are taken before any writing so that the overall percentage has a fixed total.
  for (const std::string& name : job_.FileNames) {
    auto source = MapLogicalPath(job_.AppFolder, name);
    if (!source) return End(24, "Unable to create Zip file because the path " + name + " leaves the program folder");
    sizes.push_back(SizeOf(*source));
    total += sizes.back();
    sources.push_back(std::move(*source));
  }
  SplitZipWriter::Options options;
  options.part_size = job_.PartSize;
  // Keeps the part count within what the setup header can describe; needing more parts gives
  // kTooManyParts.
  options.max_parts = static_cast<int>(SetupHeader::kMaxParts);
  SplitZipWriter writer([this](int part) { return PartPath(part); }, options);
  auto failed = [&](SplitZipWriter::Failure failure, const std::filesystem::path& source) {
    switch (failure) {
      case SplitZipWriter::Failure::kUnreadable:
        return End(24, "Unable to create Zip file because unable to open file " + source.string());
      case SplitZipWriter::Failure::kAborted: return End(24, "aborted");
      case SplitZipWriter::Failure::kTooManyParts:
        return End(24, "Unable to create Zip file because the archive needs more than " +
                           std::to_string(SetupHeader::kMaxParts) + " parts");
      default: return End(24, "Unable to create Zip file: " + writer.error());
    }
  };
  const std::string count = std::to_string(job_.FileNames.size());
  std::uint64_t before = 0;  // bytes of the files done
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& name = job_.FileNames[i];
    if (reports_.file_name) reports_.file_name(name + " (" + std::to_string(i + 1) + " of " + count + ")");
    auto progress = [&](std::uint64_t read) {
      if (reports_.file_progress) reports_.file_progress(Percent(read, sizes[i]), 100);
      // Compression fills the first third of the 0 to 300 scale, and Check fills the second third.
      if (reports_.overall_progress) reports_.overall_progress(Percent(before + read, total), 300);
      return !AbortPoint();
    };
    if (!progress(0)) return End(24, "aborted");  // also between files that need no chunk
    auto failure = writer.Add(sources[i], EntryName(name), IsStoredFile(name), progress);
    if (failure != SplitZipWriter::Failure::kNone) return failed(failure, sources[i]);
    before += sizes[i];
  }
  if (auto failure = writer.Finish(); failure != SplitZipWriter::Failure::kNone) return failed(failure, {});
  job_.Header.SetupTotalSize = static_cast<std::uint32_t>(writer.total_uncompressed());
  parts_ = writer.parts();
  entries_ = writer.entries();
  return true;
}

bool SetupGenerator::Check() {
  if (reports_.status) reports_.status(21, "");
  stage_status_ = 25;
  if (AbortPoint()) return false;
  std::vector<std::filesystem::path> parts;
  // Rebuilds the part names the writer used, from the part count that Compress recorded.
  for (int part = 1; part <= parts_; ++part) parts.push_back(PartPath(part));
  if (!IsRegularFile(parts.back())) return End(25, "Unable to open file " + parts.back().string());
  SplitZipTester tester(parts);
  bool whole = tester.Test([this](std::uint64_t done, std::uint64_t total) {
    if (reports_.overall_progress) reports_.overall_progress(100 + Percent(done, total), 300);
    return !AbortPoint();
  });
  if (tester.aborted()) return End(25, "aborted");
  // A readable archive still fails when its entry count differs from the count the writer
  // recorded.
  if (!whole || tester.entries() != entries_) return End(25, "Zip file is corrupted");
  return true;
}

bool SetupGenerator::Assemble() {
  if (AbortPoint()) return false;
  if (reports_.status) reports_.status(22, "");
  stage_status_ = 26;
  const std::int64_t n = parts_;
  // This stage fills the last third, on a scale of three steps per part: with 4 parts it starts at
  // 8 of 12, and each copied part adds one.
  if (reports_.overall_progress) reports_.overall_progress(2 * n, 3 * n);
  if (AbortPoint()) return false;
  if (!IsRegularFile(job_.SetupTemplate)) return End(26, "Unable to open file " + job_.SetupTemplate.string());
  std::error_code ec;
  std::filesystem::create_directories(job_.SetupFileName.parent_path(), ec);
  AtomicFile out(job_.SetupFileName, SetupFileOptions());
  std::string error;
  if (!out.Open(&error)) return End(26, "Unable to create file " + job_.SetupFileName.string());
  std::uint64_t size = 0;
  if (!CopyInto(job_.SetupTemplate, &out, &size)) return false;
  job_.Header.SetupParts.clear();
  for (int part = 1; part <= parts_; ++part) {
    if (AbortPoint()) return false;
    // The header records each part's offset and length in the setup file; for example, a
    // 200000-byte template puts part 1 at offset 200000.
    const std::uint64_t offset = size;
    if (!CopyInto(PartPath(part), &out, &size)) return false;
    job_.Header.SetupParts.push_back(
        {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size - offset)});
    ::unlink(PartPath(part).c_str());
    if (reports_.overall_progress) reports_.overall_progress(2 * n + part, 3 * n);
  }
  auto header = job_.Header.Bytes();
  std::uint8_t offset[4];
  // size is now the position where the header starts; the file ends with the header and then this
  // position in 4 little-endian bytes.
  WriteLittleEndian(offset, static_cast<std::uint64_t>(size));
  out.Write(header.data(), header.size());
  out.Write(offset, sizeof offset);
  if (!out.Commit(&error)) return End(26, error);
  return true;
}

bool SetupGenerator::CopyInto(const std::filesystem::path& source, AtomicFile* out, std::uint64_t* size) {
  // Opened non-blocking so that a FIFO in the source's place cannot hold the generator; only a
  // regular file is then read.
  int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return End(26, "Unable to open file " + source.string());
  std::vector<char> buffer(kCopyChunk);
  struct stat info {};
  // End returns false, so ok is false exactly when the descriptor does not refer to a regular
  // file.
  bool ok = (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) || End(26, "Unable to open file " + source.string());
  while (ok) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = End(26, "Unable to read file " + source.string() + ": " + std::strerror(errno));
      break;
    }
    if (got == 0) break;
    *size += static_cast<std::uint64_t>(got);
    // The header stores offsets and lengths in 32 bits, so the running total across the template
    // and all parts must stay at most 0xFFFFFFFF.
    if (*size > kMax32) {
      ok = End(26, "The setup file would be 4 GiB or larger");
      break;
    }
    if (!out->Write(buffer.data(), static_cast<std::size_t>(got))) {
      std::string error;
      out->Commit(&error);  // reports the write error and removes the temporary file
      ok = End(26, error);
      break;
    }
    // Checked after every 1 MiB chunk, so a cancel takes effect within one chunk.
    if (AbortPoint()) {
      ok = End(26, "aborted");
      break;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace norvia
