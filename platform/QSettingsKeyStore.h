#pragma once
// The KeyStore on the user's settings file, an INI file through QSettings
// (~/.config/Quillmar/NorviaManager.conf). Subkeys are its groups.
//
// An INI file keeps every value as text: integers and bools are written as
// decimal numbers (bools as 0 or 1, the registry's convention) and a read
// parses the text. Text that does not parse as the asked type is a value of
// the wrong type: the read answers nothing.
#include <QSettings>
#include <memory>

#include "platform/KeyStore.h"

namespace norvia {

class QSettingsKeyStore final : public KeyStore {
 public:
  // The user's own settings file.
  QSettingsKeyStore();
  // The settings file at `file` (tests).
  explicit QSettingsKeyStore(const QString& file);

  bool KeyExists(std::string_view key) const override;
  bool ValueExists(std::string_view key, std::string_view name) const override;
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const override;
  std::optional<std::int32_t> ReadInt(std::string_view key, std::string_view name) const override;
  std::optional<bool> ReadBool(std::string_view key, std::string_view name) const override;
  void WriteString(std::string_view key, std::string_view name, std::string_view value) override;
  void WriteInt(std::string_view key, std::string_view name, std::int32_t value) override;
  void WriteBool(std::string_view key, std::string_view name, bool value) override;
  bool Flush() override;

  QString FileName() const { return settings_->fileName(); }

 private:
  // The stored text of a value; nothing when it is missing or is not a
  // single value (a hand-written comma list, for example).
  std::optional<QString> ReadText(std::string_view key, std::string_view name) const;

  std::unique_ptr<QSettings> settings_;
};

}  // namespace norvia
