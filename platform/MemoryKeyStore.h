#pragma once
// A KeyStore held in memory, with the registry's strict value types: a value
// written as one type is never read as another.
#include <map>
#include <string>
#include <variant>

#include "platform/KeyStore.h"

namespace norvia {

class MemoryKeyStore final : public KeyStore {
 public:
  bool KeyExists(std::string_view key) const override;
  bool ValueExists(std::string_view key, std::string_view name) const override;
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const override;
  std::optional<std::int32_t> ReadInt(std::string_view key, std::string_view name) const override;
  std::optional<bool> ReadBool(std::string_view key, std::string_view name) const override;
  void WriteString(std::string_view key, std::string_view name, std::string_view value) override;
  void WriteInt(std::string_view key, std::string_view name, std::int32_t value) override;
  void WriteBool(std::string_view key, std::string_view name, bool value) override;
  bool Flush() override { return true; }

  // Number of values in `key` (not counting its subkeys).
  std::size_t ValueCount(std::string_view key) const;

 private:
  using Value = std::variant<std::string, std::int32_t, bool>;
  template <typename T>
  std::optional<T> Read(std::string_view key, std::string_view name) const;
  void Write(std::string_view key, std::string_view name, Value value);

  std::map<std::string, std::map<std::string, Value, std::less<>>, std::less<>> keys_;
};

}  // namespace norvia
