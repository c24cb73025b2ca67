#pragma once
// The garage logo: "User/Logo.bmp" in the program folder, a BMP picture that
// the settings window writes and the printed reports show.
#include <QImage>
#include <cstdint>
#include <string>

namespace norvia {

// Bounds of a logo file we read: a real logo is far smaller, and a larger
// file is refused before it is decoded.
inline constexpr std::int64_t kMaxLogoFileBytes = 64 * 1024 * 1024;
inline constexpr int kMaxLogoSide = 10000;

std::string GarageLogoFile(const std::string& programFolder);

// Reads a BMP picture. A null image, with a text for the user in `error`,
// when the file is missing, too large or not a BMP picture.
QImage ReadLogo(const std::string& file, std::string* error = nullptr);
// Writes the picture as BMP, replacing `file` atomically, after removing
// what an earlier write cut off by a kill left beside it. False with the
// reason the system or the image writer gave in `error` (the caller names the
// file); the previous file is then unchanged.
bool WriteLogo(const QImage& image, const std::string& file, std::string* error = nullptr);

}  // namespace norvia
