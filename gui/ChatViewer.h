#pragma once
// TChatViewer: shows the remote service's chat page.
//
// The page is HTML from outside the program. It is shown as text with simple
// formatting (SimplifyChatPage), at a cost that grows with its size whatever
// its structure, and nothing in it reaches further: a link that is clicked is
// not followed (nor handed to the desktop), and no image, style sheet or
// other resource it names is loaded, from the network or from a file.
#include <QTextBrowser>
#include <string>

namespace norvia {

class TChatViewer : public QTextBrowser {
 public:
  explicit TChatViewer(QWidget* parent = nullptr);

  // The page as the service sent it (UTF-8 unless the page names its
  // character set). The service sends its page again at every poll while
  // chat is waiting: the page shown already is left as it is, and where the
  // user has scrolled it to.
  void ShowPage(const std::string& html);

  // Every resource of the page is empty: its place stays blank.
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::string shown_;
};

}  // namespace norvia
