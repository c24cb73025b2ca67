#include "platform/KeyStore.h"

#include <atomic>

#include "platform/QSettingsKeyStore.h"

namespace norvia {
namespace {

std::atomic<KeyStore*> installed_store{nullptr};

}  // namespace

KeyStore& DefaultKeyStore() {
  if (KeyStore* store = installed_store.load()) return *store;
  static QSettingsKeyStore settings_file;
  return settings_file;
}

void SetDefaultKeyStore(KeyStore* store) { installed_store.store(store); }

}  // namespace norvia
