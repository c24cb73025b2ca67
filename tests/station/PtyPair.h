#pragma once
// A pseudo terminal pair for the serial tests: the code under test opens the
// slave side by its path, the test reads and writes the master side.
#include <pty.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace norvia::test {

class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path_ = name;
  }
  ~PtyPair() {
    ::close(master_);
    ::close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace norvia::test
