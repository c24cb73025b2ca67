/*
 * Reads and writes a record element's attributes by name. ReadAttributes, ReadAttributeValues and
 * CountAttributesNamed share MatchAttributes, which walks the element's attributes once. It hands
 * each match to a callback with the index of its name, keeps only the first attribute of a name,
 * and stops once every name is found. WriteAttributes overwrites or appends in the order given.
 */
#include "records/XmlAttributes.h"

#include <cstring>

namespace norvia {
namespace {

// Records have a few dozen attributes at most.
constexpr std::size_t kMaxSlots = 64;

// Finds each wanted name among the element's attributes in one pass; names
// are told apart by their length first, which rejects most at once.
template <typename Store>
void MatchAttributes(pugi::xml_node node, std::span<const char* const> names, Store store) {
  // Names beyond the 64th are never looked for.
  const std::size_t count = names.size() < kMaxSlots ? names.size() : kMaxSlots;
  std::size_t lengths[kMaxSlots];
  for (std::size_t i = 0; i < count; ++i) lengths[i] = std::strlen(names[i]);
  // filled keeps a repeated attribute from counting twice: with a="1" a="2", the name a gets "1".
  bool filled[kMaxSlots] = {};
  std::size_t remaining = count;
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute && remaining > 0;
       attribute = attribute.next_attribute()) {
    const char* name = attribute.name();
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < count; ++i) {
      // Lengths are compared first, so memcmp only runs on names of the same size.
      if (lengths[i] != length || filled[i] || std::memcmp(names[i], name, length) != 0) continue;
      filled[i] = true;
      --remaining;
      store(i, attribute.value());
      break;
    }
  }
}

}  // namespace

void ReadAttributes(pugi::xml_node node, std::span<const AttributeSlot> slots) {
  const char* names[kMaxSlots];
  const std::size_t count = slots.size() < kMaxSlots ? slots.size() : kMaxSlots;
  for (std::size_t i = 0; i < count; ++i) {
    names[i] = slots[i].name;
    // Cleared first, so a slot whose attribute is missing ends up empty.
    slots[i].text->clear();
  }
  MatchAttributes(node, std::span<const char* const>(names, count),
                  [&](std::size_t i, const char* value) { slots[i].text->assign(value); });
}

void ReadAttributeValues(pugi::xml_node node, std::span<const char* const> names,
                         std::span<const char*> values) {
  for (const char*& value : values) value = "";
  MatchAttributes(node, names, [&](std::size_t i, const char* value) { values[i] = value; });
}

std::size_t CountAttributes(pugi::xml_node node) {
  std::size_t count = 0;
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    ++count;
  }
  return count;
}

std::size_t CountAttributesNamed(pugi::xml_node node, std::span<const char* const> names) {
  std::size_t count = 0;
  // Each name counts at most once, even when the element repeats it.
  MatchAttributes(node, names, [&count](std::size_t, const char*) { ++count; });
  return count;
}

void WriteAttributes(pugi::xml_node node, std::span<const AttributeValue> values, bool fresh) {
  for (const AttributeValue& value : values) {
    // With fresh, no lookup is made and every attribute is appended.
    pugi::xml_attribute attribute = fresh ? pugi::xml_attribute() : node.attribute(value.name);
    if (value.value == nullptr) {
      if (!attribute) node.append_attribute(value.name);
      continue;
    }
    if (!attribute) attribute = node.append_attribute(value.name);
    attribute.set_value(value.value);
  }
}

}  // namespace norvia
