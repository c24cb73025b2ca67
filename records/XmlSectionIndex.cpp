#include "records/XmlSectionIndex.h"

#include <algorithm>
#include <cstring>

#include "records/TextUtil.h"

namespace norvia {
namespace {

bool IdBefore(const XmlSectionIndex::Entry& entry, int32_t id) { return entry.first < id; }
bool IdAfter(int32_t id, const XmlSectionIndex::Entry& entry) { return id < entry.first; }

}  // namespace

pugi::xml_node ChildElement(pugi::xml_node parent, const char* name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && std::strcmp(child.name(), name) == 0) return child;
  }
  return {};
}

bool ReadRecordId(pugi::xml_node node, int32_t* id) {
  if (node.type() != pugi::node_element || std::strcmp(node.name(), "R") != 0) return false;
  const char* text = node.attribute("id").value();
  if (*text == '\0') return false;
  *id = ReadLeadingInt(text);
  return true;
}

void XmlSectionIndex::Rebuild(pugi::xml_node section) {
  entries_.clear();
  int32_t id = 0;
  for (pugi::xml_node child = section.first_child(); child; child = child.next_sibling()) {
    if (ReadRecordId(child, &id)) entries_.emplace_back(id, child);
  }
  // Files written by the program are in id order already, so the sort is
  // mostly passed over; equal ids keep document order.
  const auto byId = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  if (!std::is_sorted(entries_.begin(), entries_.end(), byId)) std::stable_sort(entries_.begin(), entries_.end(), byId);
}

pugi::xml_node XmlSectionIndex::Find(int32_t id) const {
  auto first = std::lower_bound(entries_.begin(), entries_.end(), id, IdBefore);
  if (first == entries_.end() || first->first != id) return {};
  return first->second;
}

int32_t XmlSectionIndex::MaxId() const {
  if (entries_.empty() || entries_.back().first < 0) return 0;
  return entries_.back().first;
}

void XmlSectionIndex::AddAppended(int32_t id, pugi::xml_node node) {
  // After every element with an id not above it: the element stands last in the section.
  auto position = std::upper_bound(entries_.begin(), entries_.end(), id, IdAfter);
  entries_.emplace(position, id, node);
}

void XmlSectionIndex::Remove(int32_t id, pugi::xml_node node) {
  auto first = std::lower_bound(entries_.begin(), entries_.end(), id, IdBefore);
  for (auto it = first; it != entries_.end() && it->first == id; ++it) {
    if (it->second == node) {
      entries_.erase(it);
      return;
    }
  }
}

}  // namespace norvia
