#pragma once
// The text of an XML file in UTF-8, read once into memory that the parse then
// works in (pugixml parses in place, and its nodes point into the text).
//
// Every encoding that the file may be in is converted here, before the parse
// and within the same bound as the file's bytes, so that no conversion of
// pugixml makes a text longer than the bound, or a copy of it beside the
// file's bytes: code page 1252 and Latin-1 (named by the declaration,
// wherever pugixml takes it) where the text stands, UTF-16 and UTF-32 (told
// by their first bytes, as pugixml tells them) into a text of their UTF-8
// length, and the stray bytes of a file read as UTF-8 into the code page 1252
// characters that a save writes for them. The text is then parsed as UTF-8;
// one holding a character that XML allows nowhere is refused before, as
// other XML readers refuse it: pugixml would take it, and a save could not
// write it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace norvia {

class XmlFileText {
 public:
  enum class Outcome {
    kRead,
    kUnreadable,    // error(): the system's error number
    kTooLarge,      // the file is longer than the bound
    kTextTooLarge,  // its text in UTF-8, as a save writes it, is longer than the bound
    kNotItsEncoding,  // faultOffset(): a byte of the file that its encoding does not allow there
    kEncodingNotRead,  // declaredEncoding(): an encoding named by the declaration that is not read
    // declaredEncoding(): named by the declaration, other than UTF-8 of the byte order mark before it
    kByteOrderMarkNotTheDeclared,
    kTextBeforeTheDocument,  // something other than blanks stands before the first markup
    // faultCharacter() in faultLine(): a character that XML allows nowhere
    // (a control character, U+FFFE, U+FFFF), which no save could write back
    kCharacterNotAllowed,
  };

  // Reads the regular file at `path` (the memory is not filled before). A
  // file larger than `maxBytes` is refused before any of it is read, and one
  // whose text in UTF-8 would be longer before it grows. The bytes of a file
  // read as UTF-8 that are no UTF-8 are taken as code page 1252, as a save
  // writes them.
  Outcome Read(const std::string& path, std::uint64_t maxBytes);
  void Clear();

  char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  int error() const { return error_; }
  std::size_t faultOffset() const { return fault_offset_; }
  const std::string& declaredEncoding() const { return declared_encoding_; }
  char32_t faultCharacter() const { return fault_character_; }
  std::size_t faultLine() const { return fault_line_; }

 private:
  struct Free {
    void operator()(char* bytes) const noexcept { std::free(bytes); }
  };
  Outcome ConvertToUtf8(std::uint64_t maxBytes);
  Outcome CheckCharacters();

  std::unique_ptr<char, Free> bytes_;
  std::size_t size_ = 0;
  int error_ = 0;
  std::size_t fault_offset_ = 0;
  std::string declared_encoding_;
  char32_t fault_character_ = 0;
  std::size_t fault_line_ = 0;
};

}  // namespace norvia
