#include "gui/GarageLogo.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include "core/QMLanguage.h"
#include "core/Utilfunctions.h"
#include "platform/AtomicFile.h"

namespace norvia {

namespace {

QImage Refuse(std::string* error, const std::string& text) {
  if (error) *error = text;
  return {};
}

}  // namespace

std::string GarageLogoFile(const std::string& programFolder) { return programFolder + "User/Logo.bmp"; }

QImage ReadLogo(const std::string& file, std::string* error) {
  const std::int64_t bytes = FileSizeOf(file);
  if (bytes < 0) return Refuse(error, _("The picture file cannot be read.") + "\n" + file);
  if (bytes > kMaxLogoFileBytes) return Refuse(error, _("The picture is too large for a logo.") + "\n" + file);
  QImageReader reader(QString::fromStdString(file), "bmp");
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  if (!size.isValid()) return Refuse(error, _("The file is not a BMP picture.") + "\n" + file);
  if (size.width() > kMaxLogoSide || size.height() > kMaxLogoSide) {
    return Refuse(error, _("The picture is too large for a logo.") + "\n" + file);
  }
  QImage image = reader.read();
  if (image.isNull()) {
    return Refuse(error, _("The file is not a BMP picture.") + "\n" + file + "\n" + reader.errorString().toStdString());
  }
  return image;
}

bool WriteLogo(const QImage& image, const std::string& file, std::string* error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image)) {
    if (error) *error = writer.errorString().toStdString();
    return false;
  }
  // What an earlier write cut off by a kill left beside the logo.
  RemoveAbandonedFiles(file, {});
  // The window names the file after its own sentence: only the system's reason is added.
  AtomicFileFailure failure;
  if (WriteFileAtomically(file, std::string_view(bytes.constData(), std::size_t(bytes.size())), &failure)) return true;
  if (error) *error = failure.reason;
  return false;
}

}  // namespace norvia
