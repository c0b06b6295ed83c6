#pragma once
// Whether a photo is signed with C2PA content credentials. A signed photo must never be written
// inside: any change would break its signature. The test leans towards "signed".
#include <filesystem>
#include <span>
#include <string_view>

#include "photo_file/photo_file_error.hpp"

namespace varnelt::ContentCredentials {

inline constexpr std::string_view c2paLabel = "c2pa";
inline constexpr std::string_view refusalText =
    "firmata con Content Credentials (C2PA): scrivere dentro romperebbe la firma";

// A manifest file beside the photo, or marks in its head. Throws the errors of FileHead::load.
bool isPresent(const std::filesystem::path& photo);
// C2PA marks in the bytes (a whole file or a file head); a structure that cannot be walked
// counts as unsigned. Never throws.
bool inData(std::span<const std::uint8_t> photo);
// NAME.c2pa or NAME.C2PA beside NAME.ext.
bool besideFile(const std::filesystem::path& photo);
// The error a write into a signed photo throws; callers recognise it by equality.
PhotoFileError refusal();

}  // namespace varnelt::ContentCredentials
