#include "platform/MemoryKeyStore.h"

namespace norvia {

bool MemoryKeyStore::KeyExists(std::string_view key) const {
  if (key.empty()) return !keys_.empty();
  for (const auto& [path, values] : keys_) {
    if (path == key) return true;
    if (path.size() > key.size() && path.starts_with(key) && path[key.size()] == '/') return true;
  }
  return false;
}

bool MemoryKeyStore::ValueExists(std::string_view key, std::string_view name) const {
  const auto found = keys_.find(key);
  return found != keys_.end() && found->second.find(name) != found->second.end();
}

template <typename T>
std::optional<T> MemoryKeyStore::Read(std::string_view key, std::string_view name) const {
  const auto found = keys_.find(key);
  if (found == keys_.end()) return std::nullopt;
  const auto value = found->second.find(name);
  if (value == found->second.end() || !std::holds_alternative<T>(value->second)) return std::nullopt;
  return std::get<T>(value->second);
}

std::optional<std::string> MemoryKeyStore::ReadString(std::string_view key, std::string_view name) const {
  return Read<std::string>(key, name);
}

std::optional<std::int32_t> MemoryKeyStore::ReadInt(std::string_view key, std::string_view name) const {
  return Read<std::int32_t>(key, name);
}

std::optional<bool> MemoryKeyStore::ReadBool(std::string_view key, std::string_view name) const {
  return Read<bool>(key, name);
}

void MemoryKeyStore::Write(std::string_view key, std::string_view name, Value value) {
  auto found = keys_.find(key);
  if (found == keys_.end()) found = keys_.emplace(std::string(key), std::map<std::string, Value, std::less<>>{}).first;
  found->second.insert_or_assign(std::string(name), std::move(value));
}

void MemoryKeyStore::WriteString(std::string_view key, std::string_view name, std::string_view value) {
  Write(key, name, std::string(value));
}

void MemoryKeyStore::WriteInt(std::string_view key, std::string_view name, std::int32_t value) {
  Write(key, name, value);
}

void MemoryKeyStore::WriteBool(std::string_view key, std::string_view name, bool value) {
  Write(key, name, value);
}

std::size_t MemoryKeyStore::ValueCount(std::string_view key) const {
  const auto found = keys_.find(key);
  return found == keys_.end() ? 0 : found->second.size();
}

}  // namespace norvia
