#pragma once
// Chat pages for the chat viewer's tests and benchmark: a plain page such as
// the service sends, and hostile pages whose cost in Qt's rich text, shown as
// they came, grows much faster than their size. Each is made to a size in
// bytes (a little under it) so that a page can be had at the reply cap and at
// half of it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvia::test {

// `unit` as often as fits in `bytes`.
inline std::string Repeated(std::string_view unit, std::size_t bytes) {
  std::string page;
  page.reserve(bytes);
  for (std::size_t i = unit.size(); i <= bytes; i += unit.size()) page += unit;
  return page;
}

// `open` as often as fits in `bytes` with as many `close` after `middle`.
inline std::string Nested(std::string_view open, std::string_view middle, std::string_view close,
                          std::size_t bytes) {
  const std::size_t levels = bytes / (open.size() + close.size());
  return Repeated(open, levels * open.size()) + std::string(middle) + Repeated(close, levels * close.size());
}

// Messages of a chat as the service lays them out.
inline std::string PlainChatPage(std::size_t bytes) {
  return Repeated("<p><b>Technician 12:30</b> the pressure on the low side reads 2.1 bar, "
                  "please check the valve and tell me</p>\n",
                  bytes);
}

struct ChatPageShape {
  const char* name;
  std::string (*make)(std::size_t bytes);
};

// Each page shape that costs Qt more than its size, as the service might
// send it.
inline const std::vector<ChatPageShape>& HostileChatPages() {
  static const std::vector<ChatPageShape> shapes = {
      {"nested tables", [](std::size_t n) { return Nested("<table><tr><td>", "x", "</td></tr></table>", n); }},
      {"nested tables left open", [](std::size_t n) { return Repeated("<table><tr><td>", n); }},
      {"nested bold", [](std::size_t n) { return Nested("<b>", "x", "</b>", n); }},
      {"nested lists", [](std::size_t n) { return Repeated("<ul><li>item", n); }},
      {"long word", [](std::size_t n) { return std::string(n, 'a'); }},
      {"long word of no-break spaces", [](std::size_t n) { return Repeated("&nbsp;", n); }},
      {"one long paragraph", [](std::size_t n) { return "<p>" + Repeated("word ", n) + "</p>"; }},
      {"short lines", [](std::size_t n) { return Repeated("abc<br>", n); }},
      {"formatting at every character", [](std::size_t n) { return Repeated("<b>x</b><i>y</i>", n); }},
      {"table of many cells", [](std::size_t n) { return "<table><tr>" + Repeated("<td>x</td>", n); }},
      {"table of many rows", [](std::size_t n) { return "<table>" + Repeated("<tr><td>x</td></tr>", n); }},
      {"paragraph separators", [](std::size_t n) { return Repeated("a\xE2\x80\xA9", n); }},
      {"line ends as references in a row",
       [](std::size_t n) { return "<table><tr><td>" + Repeated("x&#10;", n); }},
  };
  return shapes;
}

}  // namespace norvia::test
