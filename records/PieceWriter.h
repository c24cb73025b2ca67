#pragma once
// Writes pieces of a file on a thread of its own, so that producing the next
// piece and copying the last one to the file system overlap. Pieces change
// hands without copying; emptied buffers come back for reuse.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AtomicFile.h"

namespace norvia {

class PieceWriter {
 public:
  explicit PieceWriter(AtomicFile& file);
  // Waits until every piece handed over is written.
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Takes the content of `piece` for writing and leaves an empty buffer in
  // its place (one that was written before, when there is one).
  void Hand(std::string& piece);
  // Waits until every piece is written. Write errors are kept by the file
  // and reported by its Commit.
  void Finish();

 private:
  void Run();

  AtomicFile& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pending_;
  std::deque<std::string> spare_;
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace norvia
