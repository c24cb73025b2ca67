#include "gui/ChatViewer.h"

#include <QByteArray>
#include <QStringDecoder>

#include "gui/ChatPageSimplifier.h"

namespace norvia {

TChatViewer::TChatViewer(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setSearchPaths({});
}

void TChatViewer::ShowPage(const std::string& html) {
  if (html == shown_) return;
  shown_ = html;
  const QByteArray bytes = QByteArray::fromStdString(html);
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  // A character set that Qt cannot decode: the page's ASCII still reads right.
  if (!decoder.isValid()) decoder = QStringDecoder(QStringConverter::Latin1);
  const QString page = decoder(bytes);
  setHtml(QString::fromStdString(SimplifyChatPage(page.toStdString())));
}

QVariant TChatViewer::loadResource(int /*type*/, const QUrl& /*name*/) {
  // Not a null variant: with one the document would read the name as a local
  // file itself.
  return QByteArray();
}

}  // namespace norvia
