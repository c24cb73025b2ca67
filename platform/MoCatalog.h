#pragma once
// A GNU gettext message catalog (".mo", as msgfmt writes it) held in memory.
//
// Several catalogs can be used at once (the program language and the print
// language), which the C library's gettext, with its one global language,
// cannot do. The reader takes either byte order, checks every table entry
// against the size of the image and refuses a catalog whose texts are not
// UTF-8. Plural entries keep their first form; the catalog header is not an
// entry.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace norvia {

class MoCatalog {
 public:
  // Replaces the entries with those of `image`. False, with `error` set and
  // the catalog left empty, when the image is not a well-formed catalog.
  bool Load(std::string_view image, std::string* error);

  void Clear() { entries_.clear(); }

  // The translation of `msgid`; nullptr when the catalog has none.
  const std::string* Find(std::string_view msgid) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace norvia
