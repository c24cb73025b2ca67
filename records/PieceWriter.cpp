#include "records/PieceWriter.h"

#include <utility>

namespace norvia {
namespace {

// Pieces written ahead of the writer at most; keeps the memory bounded when
// the file system is slower than the producer.
constexpr std::size_t kMaxPending = 4;

}  // namespace

PieceWriter::PieceWriter(AtomicFile& file) : file_(file), thread_([this] { Run(); }) {}

PieceWriter::~PieceWriter() { Finish(); }

void PieceWriter::Hand(std::string& piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_.size() < kMaxPending; });
  pending_.push_back(std::move(piece));
  piece.clear();
  if (!spare_.empty()) {
    piece = std::move(spare_.front());
    spare_.pop_front();
  }
  changed_.notify_all();
}

void PieceWriter::Finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PieceWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return finishing_ || !pending_.empty(); });
    if (pending_.empty()) return;  // finishing, and all is written
    std::string piece = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    file_.Write(piece);
    piece.clear();
    lock.lock();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

}  // namespace norvia
