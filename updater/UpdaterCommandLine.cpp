#include "updater/UpdaterCommandLine.h"

#include "core/Utilfunctions.h"
#include "updates/Updater.h"

namespace norvia {

std::optional<UpdaterCommandLine> ReadUpdaterCommandLine(const std::vector<std::string>& arguments,
                                                         const std::string& current_folder) {
  if (arguments.size() < 10) return std::nullopt;
  // Position n counts from 1, as the launcher numbers its arguments; one
  // beyond the last is empty.
  auto text = [&](std::size_t n) {
    return n <= arguments.size() ? TUpdater::TrimArgument(arguments[n - 1]) : std::string();
  };
  auto number = [&](std::size_t n) { return AtoiWrapping(text(n)); };

  UpdaterCommandLine line;
  line.RunMode = static_cast<std::int8_t>(number(2) & 0xFF);
  line.RunFlags = number(3);
  line.ListUrl = text(4);
  line.ListDate = text(5);
  line.LanguageCode = text(6);
  line.AppFolder = text(7);
  if (line.AppFolder.empty()) line.AppFolder = current_folder;
  if (line.AppFolder.empty() || line.AppFolder.back() != '/') line.AppFolder += '/';
  line.AppExe = text(8);
  line.AppCaption = text(9);
  line.UpdaterCaption = text(10);
  if (!line.SetupMode()) return line;

  line.SetupTemplate = text(11);
  SetupHeader& header = line.Header;
  header.SetupNumber = static_cast<std::uint16_t>(number(12) & 0xFFFF);
  header.SetupText1 = text(13);
  header.SetupText2 = text(14);
  header.SetupText3 = text(15);
  for (std::size_t n = 16; n <= arguments.size() && header.SetupEntries.size() < SetupHeader::kMaxEntries; ++n) {
    header.SetupEntries.push_back(text(n));
  }
  // Not checked to begin with the folder, as the setup program takes it.
  header.SetupAppExe = line.AppExe.size() > line.AppFolder.size() ? line.AppExe.substr(line.AppFolder.size()) : "";
  return line;
}

}  // namespace norvia
