#pragma once
// Texts of the stations and their reports, and the texts of a generated
// setup, are 8-bit code page 1252.
#include <cstddef>
#include <string>
#include <string_view>

namespace norvia {

// Converts code page 1252 bytes to UTF-8. The five bytes that the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control
// characters of the same number, as the Windows conversion does.
std::string Cp1252ToUtf8(std::string_view text);

// The code pages of one byte a character that an XML file may be written
// in: 1252, and Latin-1, which is 1252 without its 27 characters of 0x80 to
// 0x9F (it has the control characters of those numbers there).
enum class SingleByteCode { kCp1252, kLatin1 };

// The length of `text`, in that code page, once converted to UTF-8.
std::size_t Utf8LengthOf(std::string_view text, SingleByteCode code);
// Converts the `size` bytes at `data`, in that code page, to UTF-8 where they
// stand, from their end: they fill `length` bytes after, their UTF-8 length
// (Utf8LengthOf), for which `data` has room.
void ToUtf8InPlace(char* data, std::size_t size, std::size_t length, SingleByteCode code);

// The length of a text read as UTF-8 once a save has written it: its UTF-8
// sequences as they are, and every byte that begins none taken as a byte of
// code page 1252 (a text of the former ANSI program), as the data base's
// writer takes it.
std::size_t Utf8LengthWithCp1252Bytes(std::string_view text);
// Converts the `size` bytes at `data`, read as UTF-8, where they stand: its
// UTF-8 sequences stay, and every byte that begins none becomes its code
// page 1252 character, as the data base's writer writes it. They fill
// `length` bytes after (Utf8LengthWithCp1252Bytes), for which `data` has
// room.
void Cp1252BytesToUtf8InPlace(char* data, std::size_t size, std::size_t length);

// Converts UTF-8 to code page 1252, one byte a character. A character that
// the code page lacks becomes '?' and is counted in `replaced` when given.
// A byte that does not begin a valid UTF-8 sequence is taken as a code page
// 1252 byte already (a text that came 8-bit) and kept as it is. The five
// control characters above come back as their bytes.
std::string Utf8ToCp1252(std::string_view text, std::size_t* replaced = nullptr);

}  // namespace norvia
