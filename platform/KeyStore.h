#pragma once
// The program's settings store, in place of the current user's registry key
// "\Software\Quillmar\NorviaManager".
//
// Keys are paths relative to that settings key, with "/" between levels; ""
// is the settings key itself and "Col" its subkey "\Col". A key exists once a
// value has been written into it (writing creates it). Values are strings,
// 32-bit integers and bools; a read of the wrong type answers nothing, so the
// caller keeps its default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvia {

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // True when the key holds a value or a subkey (opening it without creating).
  virtual bool KeyExists(std::string_view key) const = 0;
  virtual bool ValueExists(std::string_view key, std::string_view name) const = 0;

  // The value, or nothing when it is missing or does not hold that type.
  virtual std::optional<std::string> ReadString(std::string_view key, std::string_view name) const = 0;
  virtual std::optional<std::int32_t> ReadInt(std::string_view key, std::string_view name) const = 0;
  virtual std::optional<bool> ReadBool(std::string_view key, std::string_view name) const = 0;

  virtual void WriteString(std::string_view key, std::string_view name, std::string_view value) = 0;
  virtual void WriteInt(std::string_view key, std::string_view name, std::int32_t value) = 0;
  virtual void WriteBool(std::string_view key, std::string_view name, bool value) = 0;

  // Makes the writes so far durable. False when the store cannot be written.
  virtual bool Flush() = 0;
};

// The store that the program's settings use: the user's settings file unless
// another store was installed (tests install an in-memory one).
KeyStore& DefaultKeyStore();
// Installs `store` as the default; null brings back the settings file.
void SetDefaultKeyStore(KeyStore* store);

}  // namespace norvia
