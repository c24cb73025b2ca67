#include "updater/UpdaterPolicy.h"

#include "core/QMLanguage.h"

namespace norvia {

EnginePolicy UpdaterPolicy() {
  EnginePolicy policy;
  policy.translate = [](std::string_view english) { return _(english); };
  policy.status_lines = {
      {5, N_("Need to download files")},
      {6, N_("Need to update files")},
      {9, N_("An error occured while downloading information")},
      {10, N_("An error occured while downloading information")},
      {11, N_("An error occured while downloading information")},
      {12, N_("An error occured while checking files to be updated")},
      {15, N_("An error occured while downloading files")},
      {19, N_("An error occured while updating files")},
      {24, N_("An error occured while compressing files")},
      {25, N_("An error occured while checking compressed files")},
      {26, N_("An error occured while generating file")},
  };
  policy.list_save = EnginePolicy::ListSave::kAtCheckEnd;
  policy.tmp_removal = EnginePolicy::TmpRemoval::kAlways;
  policy.package_rules = TPackageRules::Updater;
  return policy;
}

}  // namespace norvia
