#include "records/XmlSectionIndex.h"

#include <cstring>

#include "records/TextUtil.h"

namespace norvia {

bool ReadRecordId(pugi::xml_node node, int32_t* id) {
  if (node.type() != pugi::node_element || std::strcmp(node.name(), "R") != 0) return false;
  const char* text = node.attribute("id").value();
  if (*text == '\0') return false;
  *id = ReadLeadingInt(text);
  return true;
}

void XmlSectionIndex::Rebuild(pugi::xml_node section) {
  nodes_.clear();
  int32_t id = 0;
  for (pugi::xml_node child = section.first_child(); child; child = child.next_sibling()) {
    if (ReadRecordId(child, &id)) nodes_.emplace_hint(nodes_.upper_bound(id), id, child);
  }
}

pugi::xml_node XmlSectionIndex::Find(int32_t id) const {
  auto first = nodes_.lower_bound(id);  // the first of equal ids in document order
  if (first == nodes_.end() || first->first != id) return {};
  return first->second;
}

int32_t XmlSectionIndex::MaxId() const {
  if (nodes_.empty() || nodes_.rbegin()->first < 0) return 0;
  return nodes_.rbegin()->first;
}

void XmlSectionIndex::Remove(int32_t id, pugi::xml_node node) {
  auto [first, last] = nodes_.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (it->second == node) {
      nodes_.erase(it);
      return;
    }
  }
}

}  // namespace norvia
