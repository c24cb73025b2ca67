// The chat viewer: what a chat page costs the window's thread, what of the
// page it shows, and that a page sent again is left as it is.
#include "gui/ChatViewer.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "gui/ChatPageSimplifier.h"
#include "remote/HttpThread.h"
#include "tests/gui/ChatPages.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace norvia {
namespace {

constexpr std::size_t kCap = THttpThread::kMaxReplyBytes;

// The processor time of the calling thread: what showing a page takes from
// the window's thread, whatever else the machine does meanwhile.
double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Ends the test program when the window's thread is held longer than any
// page within the cap may hold it: the page cannot be interrupted, and a
// page whose cost doubles with each level would hold it for years.
class HoldLimit {
 public:
  explicit HoldLimit(std::string what) : what_(std::move(what)), watch_([this] { Watch(); }) {}
  ~HoldLimit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_one();
    watch_.join();
  }

 private:
  static constexpr auto kLimit = std::chrono::seconds(120);

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (released_changed_.wait_for(lock, kLimit, [this] { return released_; })) return;
    std::fprintf(stderr, "FAILED: %s held the window's thread for more than %lld s\n", what_.c_str(),
                 static_cast<long long>(kLimit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }

  std::string what_;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  std::thread watch_;
};

class ChatViewerTest : public ::testing::Test {
 protected:
  ChatViewerTest() {
    viewer.resize(930, 420);
    viewer.show();
  }

  // What showing `page` takes from the window's thread, laid out whole (the
  // least of two showings, each after another page).
  double CostOfShowing(const std::string& page, const std::string& name) {
    double least = 1e30;
    for (int run = 0; run < 2; ++run) {
      viewer.ShowPage("");
      HoldLimit limit(name + " (" + std::to_string(page.size()) + " bytes)");
      const double start = ThreadCpuSeconds();
      viewer.ShowPage(page);
      viewer.document()->documentLayout()->documentSize();
      least = std::min(least, ThreadCpuSeconds() - start);
    }
    return least;
  }

  TChatViewer viewer;
};

TEST_F(ChatViewerTest, EveryPageUpToTheReplyCapCostsInProportionToItsSize) {
  std::vector<test::ChatPageShape> shapes = test::HostileChatPages();
  shapes.push_back({"plain chat", &test::PlainChatPage});
  for (const test::ChatPageShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // n and 2n levels, lines, cells or characters: twice the cost, not four
    // times (a square) or a power of two.
    const double half = CostOfShowing(shape.make(kCap / 2), shape.name);
    const double whole = CostOfShowing(shape.make(kCap), shape.name);
    EXPECT_LT(whole, 3.2 * half) << "half the cap: " << half << " s, the cap: " << whole << " s";
  }
}

// Qt starts a block at each line end that a character reference gives in a
// row or in preformatted text: such a page makes no more blocks than any
// other page of the cap.
TEST_F(ChatViewerTest, LineEndsGivenAsReferencesMakeNoMoreBlocksThanTheBound) {
  const std::size_t bound = kChatBlocks + kCap / kChatBlockLength;
  for (const std::string page : {"<table><tr><td>" + test::Repeated("x&#10;", kCap),
                                 "<table><tr><td>" + test::Repeated("&#13;", kCap),
                                 "<pre>" + test::Repeated("&#x0A;", kCap)}) {
    SCOPED_TRACE(page.substr(0, 24));
    viewer.ShowPage(page);
    EXPECT_LE(static_cast<std::size_t>(viewer.document()->blockCount()), bound);
  }
}

TEST_F(ChatViewerTest, APageSentAgainIsLeftAsItIsAndWhereTheUserScrolledIt) {
  const std::string page = test::PlainChatPage(20000);
  viewer.ShowPage(page);
  viewer.document()->documentLayout()->documentSize();
  QScrollBar& scroll = *viewer.verticalScrollBar();
  ASSERT_GT(scroll.maximum(), 0);
  scroll.setValue(scroll.maximum() / 2);
  const int scrolled = scroll.value();

  int changes = 0;
  QObject::connect(viewer.document(), &QTextDocument::contentsChanged, [&] { ++changes; });
  viewer.ShowPage(page);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(scroll.value(), scrolled);

  viewer.ShowPage(page + "<p>Technician: one more thing</p>");
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(viewer.toPlainText().endsWith("Technician: one more thing"));
}

// The text of a page as Python's HTML parser reads it, without its white space.
std::string TextByPython(const std::string& page) {
  test::TempDir dir;
  test::WriteFile(dir / "page.html", page);
  std::string text;
  const int status = test::RunCommand(
      test::Quoted(NORVIA_PYTHON3) +
          " -c '\n"
          "import sys\n"
          "from html.parser import HTMLParser\n"
          "class Text(HTMLParser):\n"
          "    hidden = (\"script\", \"style\", \"title\")\n"
          "    def __init__(self):\n"
          "        super().__init__(convert_charrefs=True)\n"
          "        self.inside, self.text = [], []\n"
          "    def handle_starttag(self, tag, attrs):\n"
          "        if tag in self.hidden: self.inside.append(tag)\n"
          "    def handle_endtag(self, tag):\n"
          "        if self.inside and self.inside[-1] == tag: self.inside.pop()\n"
          "    def handle_data(self, data):\n"
          "        if not self.inside: self.text.append(data)\n"
          "reader = Text()\n"
          "reader.feed(open(sys.argv[1], encoding=\"utf-8\").read())\n"
          "reader.close()\n"
          "sys.stdout.buffer.write(\"\".join(\"\".join(reader.text).split()).encode(\"utf-8\"))\n"
          "' " +
          test::Quoted(dir / "page.html"),
      &text);
  EXPECT_EQ(status, 0) << text;
  return text;
}

std::string ShownTextWithoutSpace(const TChatViewer& viewer) {
  QString text;
  for (const QChar c : viewer.toPlainText()) {
    if (!c.isSpace() && c != QChar(0x200B)) text += c;
  }
  return text.toStdString();
}

QTextCharFormat FormatOf(const TChatViewer& viewer, const QString& text) {
  const QTextCursor found = viewer.document()->find(text);
  EXPECT_FALSE(found.isNull()) << text.toStdString();
  QTextCursor inside(viewer.document());
  inside.setPosition(found.selectionStart() + 1);
  return inside.charFormat();
}

TEST_F(ChatViewerTest, AChatPageShowsItsTextInOrderWithItsFormatting) {
  const std::string page =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
      "<title>Chat</title><style type=\"text/css\">body { font-family: Tahoma } .tech { color: #1e2a63 }</style>\n"
      "<script type=\"text/javascript\">var unread = 2; document.write(\"<b>unread</b>\");</script></head>\n"
      "<body bgcolor=\"#ffffff\"><table width=\"100%\" border=\"0\" cellpadding=\"2\">\n"
      "<tr><td class=\"tech\"><b>Technician</b></td>"
      "<td><font color=\"#808080\" size=\"1\">13/12/2026 10:02</font></td></tr>\n"
      "<tr><td colspan=\"2\">Good morning, could you run the leak test &amp; send me the pressure? "
      "<img src=\"smile.gif\" alt=\":)\"></td></tr>\n"
      "<tr><td><b>Workshop</b></td><td><font color=\"#808080\" size=\"1\">13/12/2026 10:05</font></td></tr>\n"
      "<tr><td colspan=\"2\">Done: 2,1&nbsp;bar after 15&nbsp;min.<br>The gauge reads <i>stable</i>.</td></tr>\n"
      "<tr><td colspan=\"2\"><font color=\"red\">Please replace the valve</font> &ndash; see "
      "<a href=\"http://service.example/manual.pdf\">the manual</a>. Perch&eacute; &egrave; importante: "
      "ci&ograve; d&agrave; <u>problemi</u>.</td></tr>\n"
      "</table><!-- polled every 5 s -->\n"
      "<p align=\"right\"><small>Caf&#233; &#x263A; \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</small></p>\n"
      "</body></html>\n";
  viewer.ShowPage(page);

  EXPECT_EQ(ShownTextWithoutSpace(viewer), TextByPython(page));
  EXPECT_EQ(FormatOf(viewer, "Technician").fontWeight(), QFont::Bold);
  EXPECT_EQ(FormatOf(viewer, "10:02").foreground().color(), QColor(0x80, 0x80, 0x80));
  EXPECT_TRUE(FormatOf(viewer, "stable").fontItalic());
  EXPECT_EQ(FormatOf(viewer, "Please replace").foreground().color(), QColor(Qt::red));
  EXPECT_EQ(FormatOf(viewer, "the manual").anchorHref(), "http://service.example/manual.pdf");
  EXPECT_TRUE(FormatOf(viewer, "problemi").fontUnderline());
  // A table row is a line, its cells apart.
  EXPECT_TRUE(viewer.toPlainText().contains("Technician\t13/12/2026 10:02\n"));
}

}  // namespace
}  // namespace norvia
