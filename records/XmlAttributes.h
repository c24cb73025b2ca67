#pragma once
// Reading and writing a record's attributes in one pass over the element.
#include <span>
#include <string>

#include <pugixml.hpp>

namespace norvia {

struct AttributeSlot {
  const char* name;
  std::string* text;  // receives the value; empty text when the attribute is missing
};

struct AttributeValue {
  const char* name;
  const char* value;  // null: the stored value stays, and a missing attribute is written empty
};

// Fills every slot from the element's attributes; when an attribute name
// occurs twice the first one counts.
void ReadAttributes(pugi::xml_node node, std::span<const AttributeSlot> slots);

// The same without copying: values[i] points at the value of the attribute
// names[i] inside the document ("" when missing), valid until the element changes.
void ReadAttributeValues(pugi::xml_node node, std::span<const char* const> names,
                         std::span<const char*> values);

// How many attributes the element holds.
std::size_t CountAttributes(pugi::xml_node node);
// How many of `names` (each given once) the element holds.
std::size_t CountAttributesNamed(pugi::xml_node node, std::span<const char* const> names);

// Sets the attributes in the given order: an attribute that exists is
// overwritten in place, a missing one is appended. `fresh` tells that the
// element has no attributes yet, so nothing needs looking up.
void WriteAttributes(pugi::xml_node node, std::span<const AttributeValue> values, bool fresh);

}  // namespace norvia
