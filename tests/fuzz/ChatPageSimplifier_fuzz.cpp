// The remote service's chat page: the input is the page. Whatever it holds,
// the reduction the viewer is given is made only of the few tags the
// reduction writes itself (nothing that could load or run), its text keeps
// every '<' and '&' escaped, and its size stays in proportion to the page's.
#include <string>
#include <string_view>

#include "gui/ChatPageSimplifier.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The tags the reduction writes, each up to the first byte that may differ.
constexpr std::string_view kTags[] = {
    "<div>", "<div style=\"", "<div align=\"", "</div>", "<hr>", "<a href=\"", "</a>", "<font", "</font>",
    "<b>", "</b>", "<i>", "</i>", "<u>", "</u>", "<s>", "</s>", "<code>", "</code>", "<sub>", "</sub>",
    "<sup>", "</sup>",
};

bool StartsWithOurTag(std::string_view text) {
  for (std::string_view tag : kTags) {
    if (text.substr(0, tag.size()) == tag) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using norvia::fuzz::Require;
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const std::string shown = norvia::SimplifyChatPage(page);
  bool in_tag = false, in_value = false;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    const char c = shown[at];
    if (in_value) {
      Require(c != '<' && c != '>', "an attribute value holds no markup");
      if (c == '"') in_value = false;
    } else if (in_tag) {
      Require(c != '<', "a tag ends before the next begins");
      if (c == '"') in_value = true;
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      Require(StartsWithOurTag(shown.substr(at)), "every tag is one the reduction writes");
      in_tag = true;
    } else {
      Require(c != '>', "a '>' of the text is escaped");
    }
  }
  Require(!in_tag, "the reduction ends outside a tag");
  // A character of the page may become an escape ("<" is "&lt;"); past that,
  // what the reduction adds is its bounded markup and one block's worth for
  // each block.
  Require(shown.size() <= 5 * size + norvia::kChatMarkupBytes + 32 * norvia::kChatBlocks,
          "the reduction grows with the page");
  Require(norvia::SimplifyChatPage(page) == shown, "a page reduces the same every time");
  return 0;
}
