#include "updater/QMLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <cerrno>
#include <string>

#include "core/Crctools.h"

namespace norvia {

QMLogger::QMLogger(const std::filesystem::path& path) {
  ForceDirectoryPath(path.parent_path());
  // Not waiting: a FIFO in the file's place would hold the updater until a
  // reader came. Only a regular file is kept.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat info {};
  if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
}

QMLogger::~QMLogger() {
  WriteLine("[End]");
  // The desktop's short date and long time, as the user reads dates.
  const QLocale locale = QLocale::system();
  const QString format = locale.dateFormat(QLocale::ShortFormat) + " " + locale.timeFormat(QLocale::LongFormat);
  WriteLine("Data = " + locale.toString(QDateTime::currentDateTime(), format).toStdString());
  if (fd_ >= 0) ::close(fd_);
}

void QMLogger::WriteLine(std::string_view text) {
  if (fd_ < 0) return;
  std::string line(text);
  line += "\r\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t result = ::write(fd_, line.data() + written, line.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;  // a full disk: the log is not worth stopping the update for
    written += static_cast<std::size_t>(result);
  }
}

}  // namespace norvia
