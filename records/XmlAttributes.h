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
  const char* value;
};

// Fills every slot from the element's attributes; when an attribute name
// occurs twice the first one counts. The slots are best given in the order in
// which the writer puts the attributes: then each lookup is a single compare.
void ReadAttributes(pugi::xml_node node, std::span<const AttributeSlot> slots);

// Sets the attributes in the given order: an attribute that exists is
// overwritten in place, a missing one is appended. `fresh` tells that the
// element has no attributes yet, so nothing needs looking up.
void WriteAttributes(pugi::xml_node node, std::span<const AttributeValue> values, bool fresh);

}  // namespace norvia
