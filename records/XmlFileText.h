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
// length. The text is then parsed as UTF-8.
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
  };

  // Reads the regular file at `path` (the memory is not filled before). A
  // file larger than `maxBytes` is refused before any of it is read, and one
  // whose text in UTF-8 would be longer before it grows. A file read as
  // UTF-8 is held to the bound on the text a save writes of it, its bytes
  // that are no UTF-8 taken as code page 1252.
  Outcome Read(const std::string& path, std::uint64_t maxBytes);
  void Clear();

  char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  int error() const { return error_; }
  std::size_t faultOffset() const { return fault_offset_; }
  const std::string& declaredEncoding() const { return declared_encoding_; }

 private:
  struct Free {
    void operator()(char* bytes) const noexcept { std::free(bytes); }
  };
  Outcome ConvertToUtf8(std::uint64_t maxBytes);

  std::unique_ptr<char, Free> bytes_;
  std::size_t size_ = 0;
  int error_ = 0;
  std::size_t fault_offset_ = 0;
  std::string declared_encoding_;
};

}  // namespace norvia
