// The chat page reduced for the viewer: what of a page it keeps, what it
// leaves out, and the bounds that keep its cost in proportion to the page.
#include "gui/ChatPageSimplifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/gui/ChatPages.h"

namespace norvia {
namespace {

using test::Repeated;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The text of the reduction, a line a block: its tags left out, its
// zero-width spaces too.
std::string TextOf(std::string html) {
  html = std::regex_replace(html, std::regex("</div>"), "\n");
  html = std::regex_replace(html, std::regex("<[^>]*>"), "");
  return std::regex_replace(html, std::regex("\xE2\x80\x8B"), "");
}

TEST(ChatPageSimplifierTest, KeepsTextAndSimpleFormattingInFlatBlocks) {
  const struct {
    const char* page;
    const char* shown;
  } cases[] = {
      {"<p>Hello <b>there</b>, <i>how</i> are <u>you</u>?</p>",
       "<div>Hello <b>there</b>, <i>how</i> are <u>you</u>?</div>"},
      {"x<p align=\"RIGHT\">right</p><center>middle</center><h2>Title</h2>",
       "<div>x</div><div style=\"margin-top:12px;\" align=\"right\">right</div>"
       "<div style=\"margin-top:12px;\" align=\"center\">middle</div>"
       "<div style=\"margin-top:12px;\"><font size=\"5\"><b>Title</b></font></div>"},
      {"<font color=\"#808080\" size=\"1\">grey</font> <font color=\"url(x)\" size=\"99\">plain</font> "
       "<font color=red size=+2>red</font>",
       "<div><font color=\"#808080\" size=\"1\">grey</font> plain <font color=\"red\" size=\"5\">red</font></div>"},
      {"<a href=\"http://service.example/a?b=1&amp;c=2\">link</a> <s>old</s> <tt>code</tt> "
       "H<sub>2</sub>O x<sup>2</sup>",
       "<div><a href=\"http://service.example/a?b=1&amp;c=2\">link</a> <s>old</s> <code>code</code> "
       "H<sub>2</sub>O x<sup>2</sup></div>"},
      // Tables, however deep, are rows of cells apart by a tab.
      {"<table><tr><td>a</td> <td><table><tr><th>b</th></tr><tr><td>c</td></tr></table></td></tr>"
       "<tr><td>d<td>e</table>after",
       "<div style=\"white-space:pre-wrap;\">a</div><div style=\"margin-top:12px;white-space:pre-wrap;\"><b>b</b></div>"
       "<div style=\"white-space:pre-wrap;\">c</div><div style=\"margin-top:12px;white-space:pre-wrap;\">d\te</div>"
       "<div style=\"margin-top:12px;\">after</div>"},
      {"<ul><li>one<li>two<ol><li>three<li>four</ol></ul><blockquote>quoted</blockquote>",
       "<div style=\"margin-left:30px;\">\xE2\x80\xA2 one</div><div style=\"margin-left:30px;\">\xE2\x80\xA2 two</div>"
       "<div style=\"margin-left:60px;\">1. three</div><div style=\"margin-left:60px;\">2. four</div>"
       "<div style=\"margin-top:12px;margin-left:30px;\">quoted</div>"},
      {"<pre>\n  x  y\r\n\r\nz</pre>a<br>b<br><br>c",
       "<div style=\"white-space:pre-wrap;\"><code>  x  y</code></div>"
       "<div style=\"margin-top:12px;white-space:pre-wrap;\"><code>z</code></div>"
       "<div style=\"margin-top:12px;\">a</div><div>b</div><div style=\"margin-top:12px;\">c</div>"},
      // Character references stay for Qt to decode; a stray '&' or '<' is text.
      {"a &amp; &eacute; &#233; &#xE9; AT&T &bogus a<b x <3 > 2",
       "<div>a &amp; &eacute; &#233; &#xE9; AT&amp;T &amp;bogus a<b> 2</b></div>"},
      {"1 < 2 &lt; 3 > 0", "<div>1 &lt; 2 &lt; 3 &gt; 0</div>"},
      // Characters that Qt's document keeps for its own structure.
      {"a\xE2\x80\xA9" "b&#x2028;c\xEF\xB7\x90&#xFDD1;&#65532;",
       "<div>a</div><div style=\"margin-top:12px;\">b</div>"
       "<div>c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</div>"},
      {"<hr>x<hr>", "<hr><div>x</div><hr>"},
  };
  for (const auto& c : cases) EXPECT_EQ(SimplifyChatPage(c.page), c.shown) << c.page;
}

TEST(ChatPageSimplifierTest, LeavesOutAllThatCouldLoadOrRunAndWhatIsNoText) {
  const std::string page =
      "<html><head><title>Chat</title><link rel=\"stylesheet\" href=\"http://x/s.css\">"
      "<style>p { background: url(http://x/b.png) }</style><script>document.write('<b>no</b>')</script>"
      "<meta http-equiv=\"refresh\" content=\"0; url=http://x/\"></head>"
      "<body background=\"http://x/body.png\" onload=\"go()\"><!-- a <b>comment</b> -->"
      "<img src=\"http://x/i.png\" alt=\"picture\"><iframe src=\"http://x/f\">frame</iframe>"
      "<object data=\"http://x/o\"></object><svg><image href=\"http://x/s.png\"/></svg>"
      "<span style=\"background-image: url(http://x/span.png)\" class=\"c\">shown</span>"
      "<table background=\"http://x/t.png\"><tr><td style=\"x\" bgcolor=\"red\">cell</td></tr></table>"
      "<textarea>typed</textarea><noscript>no script</noscript>"
      "<SCRIPT>x = '</scriptx>'; y = 1</SCRIPT >end<![CDATA[ data ]]><?php echo ?></body></html>";
  const std::string shown = SimplifyChatPage(page);
  EXPECT_EQ(TextOf(shown), "shown\ncell\nend\n") << shown;
  EXPECT_EQ(shown.find("http://"), std::string::npos) << shown;
}

TEST(ChatPageSimplifierTest, OnlyItsOwnFewTagsAndAttributesReachTheViewer) {
  const std::regex tag("<(/?)([a-z]+)((?: [a-z]+=\"[^\"<>]*\")*)>");
  const std::regex attribute(" ([a-z]+)=\"([^\"]*)\"");
  const std::regex allowed_tags("div|hr|a|font|b|i|u|s|code|sub|sup");
  const std::regex allowed_attributes("style|align|href|color|size");
  const std::regex our_style("(margin-top:12px;)?(margin-left:[0-9]+px;)?(white-space:pre-wrap;)?");
  std::vector<std::string> pages = {
      "<p style=\"color:red\" onclick=\"x()\" id=\"p\">a</p><font face=\"Arial\" color=\"blue\">b</font>"
      "<div align=\"x\" STYLE=\"margin:0\">c</div><a name=\"n\" target=\"_blank\" href='h\"q'>d</a>"};
  for (const test::ChatPageShape& shape : test::HostileChatPages()) pages.push_back(shape.make(16 * 1024));
  for (const std::string& page : pages) {
    const std::string shown = SimplifyChatPage(page);
    std::size_t tags = 0;
    for (std::sregex_iterator t(shown.begin(), shown.end(), tag), end; t != end; ++t, ++tags) {
      ASSERT_TRUE(std::regex_match((*t)[2].str(), allowed_tags)) << t->str();
      const std::string attributes = (*t)[3];
      for (std::sregex_iterator a(attributes.begin(), attributes.end(), attribute); a != end; ++a) {
        ASSERT_TRUE(std::regex_match((*a)[1].str(), allowed_attributes)) << t->str();
        if ((*a)[1] == "style") {
          EXPECT_TRUE(std::regex_match((*a)[2].str(), our_style)) << t->str();
        }
      }
    }
    EXPECT_EQ(tags, Count(shown, "<")) << "a '<' that is no tag of ours";
  }
}

TEST(ChatPageSimplifierTest, ALongWordGetsABreakOpportunityAfterEachStretch) {
  const std::string word(3 * kChatWordLength + 10, 'a');
  const std::string shown = SimplifyChatPage("<p>" + word + " next</p>");
  EXPECT_EQ(Count(shown, "\xE2\x80\x8B"), 3u);
  EXPECT_EQ(shown.find("\xE2\x80\x8B"), std::string("<div>").size() + kChatWordLength);
  EXPECT_EQ(TextOf(shown), word + " next\n");
  // Each character counts once, however many bytes or which reference.
  const std::string shown_wide = SimplifyChatPage(Repeated("\xC3\xA9&nbsp;", (kChatWordLength / 2 + 1) * 8));
  EXPECT_EQ(Count(shown_wide, "\xE2\x80\x8B"), 1u);
  EXPECT_EQ(shown_wide.find("\xE2\x80\x8B"), std::string("<div>").size() + kChatWordLength / 2 * 8);
}

TEST(ChatPageSimplifierTest, ALongBlockGoesOnInBlocksOfItsKind) {
  const std::string words = Repeated("word ", 3 * kChatBlockLength + 100);
  const std::string shown = SimplifyChatPage("<ul><li><b>" + words + "</b></ul>");
  // Three full blocks and the rest, each set in as the item is; only the
  // first has the bullet.
  EXPECT_EQ(Count(shown, "<div style=\"margin-left:30px;\">"), 4u) << shown.substr(0, 200);
  EXPECT_EQ(Count(shown, "\xE2\x80\xA2"), 1u);
  // Each ends where a space was.
  EXPECT_TRUE(std::regex_replace(TextOf(shown), std::regex("\n"), " ") == "\xE2\x80\xA2 " + words);
  for (std::size_t at = shown.find("<b>"); at != std::string::npos; at = shown.find("<b>", at + 1)) {
    const std::size_t length = shown.find("</b>", at) - at - 3;
    EXPECT_LE(length, kChatBlockLength + 4);
  }
  // A long word breaks its block too.
  EXPECT_GE(Count(SimplifyChatPage(std::string(3 * kChatBlockLength, 'a')), "<div>"), 3u);
}

TEST(ChatPageSimplifierTest, PastItsBoundsThePageGoesOnWithAllItsTextButLessForm) {
  // Breaks past the bound on blocks become spaces.
  const std::string lines = SimplifyChatPage(Repeated("x<br>", 5 * (kChatBlocks + 100)));
  EXPECT_EQ(Count(lines, "<div"), kChatBlocks);
  EXPECT_EQ(Count(lines, "x"), kChatBlocks + 100);
  // Formatting past the bound on markup is left out.
  const std::string formats = SimplifyChatPage(Repeated("<b>x</b><i>y</i>", 2 * kChatMarkupBytes));
  const std::size_t markup = formats.size() - std::regex_replace(formats, std::regex("<[^>]*>"), "").size();
  EXPECT_LE(markup, kChatMarkupBytes + 1024);  // and the few blocks a long block goes on in
  EXPECT_EQ(Count(formats, "x"), 2 * kChatMarkupBytes / 16);
  // Elements past the bound on depth change nothing; formatting still ends
  // where the page's elements end.
  const std::string deep = Repeated("<div><font color=\"red\">", 2 * kChatDepth * 24) + "x" +
                           Repeated("</font></div>", 2 * kChatDepth * 13) + "y";
  EXPECT_EQ(SimplifyChatPage(deep), "<div><font color=\"red\">x</font></div><div>y</div>");
  // Indentation stops at its bound, so that text never narrows to nothing.
  EXPECT_THAT(SimplifyChatPage(Repeated("<blockquote>", 12 * 20) + "x"),
              ::testing::HasSubstr("margin-left:" + std::to_string(kChatIndentLevels * 30) + "px;"));
}

TEST(ChatPageSimplifierTest, APageCutShortEndsWhereItsTextEnds) {
  const struct {
    const char* page;
    const char* shown;
  } cases[] = {
      {"a<b", "<div>a</div>"},
      {"a<b title=\"open", "<div>a</div>"},
      {"a<!-- open", "<div>a</div>"},
      {"a<script>b", "<div>a</div>"},
      {"a&amp", "<div>a&amp;amp</div>"},
      {"a</", "<div>a</div>"},
      {"<pre>", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SimplifyChatPage(c.page), c.shown) << c.page;
}

}  // namespace
}  // namespace norvia
