#include "core/UpdateQuery.h"

#include <iterator>

#include "platform/AsciiText.h"

namespace norvia {

namespace {

bool IsKept(char c) { return (c >= '0' && c <= 'z') || c == '&'; }

bool IsUnreserved(char c) { return IsAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

}  // namespace

std::string GetUpdateQuery(const sUpdateQueryGarage& garage) {
  const std::string* texts[] = {&garage.Garage, &garage.Owner,   &garage.Street, &garage.Town,
                                &garage.County, &garage.ZipCode, &garage.Country, &garage.Phone,
                                &garage.Fax,    &garage.EMail,   &garage.WebSite};
  std::string raw;
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    if (i > 0) raw += ' ';
    raw += *texts[i];
  }

  std::string query = "?NA=";
  for (char c : raw) {
    if (c == ' ') c = '_';
    if (!IsKept(c)) continue;
    if (IsUnreserved(c)) {
      query += c;
    } else {
      AppendPercentEscaped(query, c);
    }
  }
  return query;
}

}  // namespace norvia
