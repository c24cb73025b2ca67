#pragma once
// A GNU gettext message catalog (".mo", as msgfmt writes it) held in memory.
//
// Several catalogs can be used at once (the program language and the print
// language), which the C library's gettext, with its one global language,
// cannot do. The reader takes either byte order, checks every table entry
// against the size of the image and refuses a catalog whose texts are not
// UTF-8. Plural entries keep their first form; the catalog header is not an
// entry. The catalog keeps one copy of the image, which its entries point
// into, so that texts shared by many entries cost their bytes once.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvia {

class MoCatalog {
 public:
  MoCatalog() = default;
  // The entries point into the catalog's own image.
  MoCatalog(const MoCatalog&) = delete;
  MoCatalog& operator=(const MoCatalog&) = delete;

  // Replaces the entries with those of `image`. False, with `error` set and
  // the catalog left empty, when the image is not a well-formed catalog.
  bool Load(std::string_view image, std::string* error);

  void Clear();

  // The translation of `msgid` (valid until the next Load or Clear); nothing
  // when the catalog has none.
  std::optional<std::string_view> Find(std::string_view msgid) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<char> image_;
  std::map<std::string_view, std::string_view> entries_;
};

}  // namespace norvia
