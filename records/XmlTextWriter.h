#pragma once
// The data base as XML text: elements one to a line, indented by tabs.
//
// pugixml's own serializer passes every character through its escaping one
// at a time; the data base's values almost never need escaping, so they are
// copied in runs, and the children of a large section (the services of ten
// years) are written by several threads at once, in batches whose text is
// handed on in order while later batches are still being written. The
// output is what pugixml writes with format_indent, apart from whitespace,
// and always well-formed UTF-8 that any XML 1.0 reader accepts.
#include <functional>
#include <string>

#include <pugixml.hpp>

namespace norvia {

// Hands the document's text to `sink` in pieces of at most a megabyte and a
// quarter, in order and always on the calling thread: an XML declaration
// first when the document has none, then every node. However large the
// document, a few pieces are held at a time. The sink may take the piece's
// content (swap it out, best for an emptied buffer of an earlier piece); the
// buffer is emptied after. An exception of the sink, or of the memory of a
// writing thread, ends the writing and reaches the caller.
// An element holding text keeps its content exactly, without added
// whitespace; text of white space alone is written as references. Attribute
// values escape &, <, >, " and write tab and line breaks as references, so
// that they read back unchanged. A declaration names UTF-8 as its encoding;
// bytes that are not UTF-8 (files of the former ANSI program) are taken as
// code page 1252; characters XML 1.0 cannot hold (control characters,
// U+FFFE, U+FFFF) become U+FFFD.
void WriteXmlText(const pugi::xml_document& document,
                  const std::function<void(std::string& piece)>& sink);

}  // namespace norvia
