#pragma once
// SetupGenerator: builds a setup program from a template program and the
// installed program files.
//
// The setup file is the template byte for byte, then the files as a ZIP
// archive in parts of at most 2,097,152 bytes ("UpdaterTemp.001", ".002"...,
// made in a fresh temporary folder), then the SetupHeader that locates the
// parts, then the header's offset in the file as 4 bytes, little-endian:
//
//   0        template (T bytes)
//   T        part 1, part 2, ... part n, back to back
//   S        SetupHeader (6,972 bytes)
//   S+6972   S
//
// Files named *.cry are stored, all others deflated. The archive is tested
// in full before the setup file is put together, and the setup file is
// written under a temporary name and renamed over SetupFileName only once it
// is whole: a failed or aborted generation leaves any earlier file of that
// name as it was and nothing that looks complete. The temporary folder is
// removed at every end; what a generation that was killed left (its
// temporary folder, its temporary setup file) the next one removes.
//
// Statuses, reported as they come: 20 compressing, 21 checking the archive,
// 22 writing the setup file, then the end: 23 complete, or 24, 25, 26 with a
// message for a failure while compressing, checking or writing. An abort
// inside a stage (seen within one chunk of a file) ends it as that stage's
// failure with the message "aborted"; an abort seen between stages ends the
// generation without a further status.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/TemporaryFolder.h"
#include "updater/SetupHeader.h"

namespace norvia {

class AtomicFile;

inline constexpr std::uint32_t kSetupPartSize = 2097152;

struct SetupJob {
  std::filesystem::path AppFolder;
  // The files to pack, as the last check's list names them: paths relative to
  // AppFolder with "\" between folders. They become the archive's entries, in
  // this order.
  std::vector<std::string> FileNames;
  std::filesystem::path SetupTemplate;
  std::filesystem::path SetupFileName;
  // Where the temporary folder is made; empty: the user's temporary folder.
  std::filesystem::path TempPath;
  // The fields from the command line; the generation fills in the rest.
  SetupHeader Header;
  // Only tests choose smaller parts (at least 64 KiB); an archive needing more
  // parts than the header holds is refused.
  std::uint32_t PartSize = kSetupPartSize;
};

// How a generation reports; every member may be left unset.
struct SetupReports {
  std::function<void(int code, const std::string& message)> status;
  // Clears the file text, times and progress; called after status 20.
  std::function<void()> reset;
  // The file being compressed, "<path> (<i> of <n>)".
  std::function<void(const std::string& text)> file_name;
  // The file's percentage as (percent, 100).
  std::function<void(std::int64_t position, std::int64_t maximum)> file_progress;
  // 0 to 100 of 300 while compressing, 100 to 200 of 300 while checking,
  // 2n to 3n of 3n while the n parts go into the setup file.
  std::function<void(std::int64_t position, std::int64_t maximum)> overall_progress;
  // Asked between stages and after every chunk; true ends the generation.
  std::function<bool()> abort_point;
};

class SetupGenerator {
 public:
  SetupGenerator(SetupJob job, SetupReports reports);

  // Runs the whole generation. The final status: 23, 24, 25 or 26 (also
  // reported), or 0 when an abort point ended it.
  int Run();

  const std::string& message() const { return message_; }
  // The header as written into the setup file.
  const SetupHeader& header() const { return job_.Header; }

 private:
  bool Begin();
  bool Compress();
  bool Check();
  bool Assemble();
  // Appends the whole of `source` to `out`; false with the end recorded.
  bool CopyInto(const std::filesystem::path& source, AtomicFile* out, std::uint64_t* size);
  bool End(int code, std::string message);
  bool AbortPoint();
  std::filesystem::path PartPath(int part) const;

  SetupJob job_;
  SetupReports reports_;
  TemporaryFolder temp_folder_;
  int parts_ = 0;
  std::size_t entries_ = 0;
  int stage_status_ = 24;  // the failure status of the running stage
  int end_status_ = 0;
  std::string message_;
};

}  // namespace norvia
