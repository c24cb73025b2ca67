#pragma once
// The records of one section of the data base by id, so that finding a record
// and the next free id never walk the section.
#include <cstdint>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace norvia {

class XmlSectionIndex {
 public:
  using Entry = std::pair<int32_t, pugi::xml_node>;

  // Indexes every `R` child of `section` that has a non-empty id.
  void Rebuild(pugi::xml_node section);
  void Clear() { entries_.clear(); }

  // The first element in document order whose id reads as `id`; null when none.
  pugi::xml_node Find(int32_t id) const;
  // The highest id, counting from 0 (negative ids never count).
  int32_t MaxId() const;
  // Every indexed element with its id, by ascending id; equal ids in document order.
  const std::vector<Entry>& Entries() const { return entries_; }

  // Records an element that was appended to the end of the section.
  void AddAppended(int32_t id, pugi::xml_node node);
  // Forgets an element that is about to be removed or to change its id. The
  // one of the highest id goes at no cost; another moves those after it.
  void Remove(int32_t id, pugi::xml_node node);

 private:
  // Sorted by id; a new record (highest id + 1) goes to the end at no cost.
  std::vector<Entry> entries_;
};

// The first child element of that name; null when none. (pugixml's child()
// would also return a processing instruction of that name.)
pugi::xml_node ChildElement(pugi::xml_node parent, const char* name);

// The id of an `R` element as the index counts it; false when it has none.
bool ReadRecordId(pugi::xml_node node, int32_t* id);

}  // namespace norvia
