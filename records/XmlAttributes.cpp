#include "records/XmlAttributes.h"

#include <cstdint>
#include <cstring>

namespace norvia {

void ReadAttributes(pugi::xml_node node, std::span<const AttributeSlot> slots) {
  // Records have at most a few dozen attributes: one bit a slot.
  const std::size_t count = slots.size() < 64 ? slots.size() : 64;
  uint64_t filled = 0;
  for (const AttributeSlot& slot : slots) slot.text->clear();
  std::size_t expected = 0;
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    const char* name = attribute.name();
    std::size_t match = count;
    for (std::size_t step = 0; step < count; ++step) {
      std::size_t candidate = (expected + step) % count;
      if (std::strcmp(slots[candidate].name, name) == 0) {
        match = candidate;
        break;
      }
    }
    if (match == count) continue;  // an attribute this record does not hold
    expected = match + 1;
    if (filled & (uint64_t{1} << match)) continue;
    filled |= uint64_t{1} << match;
    slots[match].text->assign(attribute.value());
  }
}

void WriteAttributes(pugi::xml_node node, std::span<const AttributeValue> values, bool fresh) {
  for (const AttributeValue& value : values) {
    pugi::xml_attribute attribute = fresh ? pugi::xml_attribute() : node.attribute(value.name);
    if (!attribute) attribute = node.append_attribute(value.name);
    attribute.set_value(value.value);
  }
}

}  // namespace norvia
