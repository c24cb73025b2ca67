#pragma once
// SimplifyChatPage: the remote service's chat page, reduced to what the chat
// viewer shows.
//
// The page is HTML from outside the program, up to the reply cap in size.
// Qt's rich text costs grow much faster than the page wherever the page nests
// (each level of tables lays its cells out twice, so the cost doubles with
// each level), and faster than its size wherever it puts long text in one
// block, a long word on one line, or many rows in one table: a page of a few
// hundred bytes would hold the window's thread for minutes. The viewer is
// therefore never given the page itself but this reduction of it, whose cost
// in Qt grows with its size alone, and whose size grows with the page's.
//
// The reduction is a flat sequence of blocks (paragraphs, lines, headings,
// list items, table rows), each holding runs of text with simple formatting:
// bold, italic, underline, strike-out, fixed pitch, sub- and superscript,
// font colour and size, and links (which the viewer never follows). The
// page's structure only decides where blocks begin, how far they are set in
// and apart, and how their text is formatted; nothing nests in the result.
// Text keeps its reading order and its characters; character references
// are kept for Qt to decode. A table row becomes one line with its cells
// apart by a tab; a list item starts with its bullet or number.
//
// Left out: pictures, style sheets, scripts, forms, frames, every attribute
// but a link's address, a font's colour and size and a block's alignment, so
// the result names nothing that could be loaded.
//
// Bounds, each far above what a real chat page needs, below which the page
// shows as it would without them:
#include <cstddef>
#include <string>
#include <string_view>

namespace norvia {

// After this many characters without a break opportunity, a word gets one
// (a zero-width space): Qt breaks a long word at a cost that grows with the
// square of its length.
inline constexpr std::size_t kChatWordLength = 64;

// A block ends at its first break opportunity after this many characters and
// its text goes on in a block of the same kind: Qt builds and lays out a long
// block at a cost that grows faster than its length.
inline constexpr std::size_t kChatBlockLength = 4096;

// Blocks that the page's own breaks may start; further breaks become spaces.
// Each block costs Qt as much as a line of text, so a page of breaks alone
// must not make more blocks than a plain page of the reply cap has lines.
inline constexpr std::size_t kChatBlocks = 16384;

// Bytes of markup that the reduction may write for blocks and formatting;
// after them text goes on unformatted (and breaks become spaces), so that
// formatting changed at every character costs no more than plain text.
inline constexpr std::size_t kChatMarkupBytes = 512 * 1024;

// Elements open at once. Deeper elements still break blocks where they begin
// and end, but no longer change the formatting.
inline constexpr std::size_t kChatDepth = 32;

// Indentation levels (lists, quotations) shown; deeper ones stay at this
// level, so that text never narrows to a character a line.
inline constexpr int kChatIndentLevels = 6;

// `page` is UTF-8. The result is HTML for Qt's rich text, UTF-8.
std::string SimplifyChatPage(std::string_view page);

}  // namespace norvia
