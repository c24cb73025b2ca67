#pragma once
// The records of one section of the data base by id, so that finding a record
// and the next free id never walk the section.
#include <cstdint>
#include <map>

#include <pugixml.hpp>

namespace norvia {

class XmlSectionIndex {
 public:
  // Indexes every `R` child of `section` that has a non-empty id, in document order.
  void Rebuild(pugi::xml_node section);
  void Clear() { nodes_.clear(); }

  // The first element in document order whose id reads as `id`; null when none.
  pugi::xml_node Find(int32_t id) const;
  // The highest id, counting from 0 (negative ids never count).
  int32_t MaxId() const;
  // Every indexed element with its id, by ascending id and document order.
  const std::multimap<int32_t, pugi::xml_node>& Entries() const { return nodes_; }

  // Records an element that was appended to the end of the section.
  void AddAppended(int32_t id, pugi::xml_node node) { nodes_.emplace(id, node); }
  // Forgets an element that is about to be removed or to change its id.
  void Remove(int32_t id, pugi::xml_node node);

 private:
  // Equal ids stay in document order: a multimap inserts at the end of its equal range.
  std::multimap<int32_t, pugi::xml_node> nodes_;
};

// The id of an `R` element as the index counts it; false when it has none.
bool ReadRecordId(pugi::xml_node node, int32_t* id);

}  // namespace norvia
