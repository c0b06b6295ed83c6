#pragma once
// The user's home and the XDG base folders. CFFIXED_USER_HOME, when set and not empty, is the
// home and the XDG variables are then ignored, so that tests and the family's tools can move
// every file of the family into a folder of their own.
#include <filesystem>
#include <optional>
#include <string>

namespace varnelt::folders {

// The password database's entry of the real user.
struct Account {
    std::filesystem::path home;
    std::string fullName;  // the first comma-separated field of GECOS, trimmed; may be empty
};
std::optional<Account> account();

std::filesystem::path home();
std::filesystem::path dataHome();    // $XDG_DATA_HOME, default home/.local/share
std::filesystem::path stateHome();   // $XDG_STATE_HOME, default home/.local/state
std::filesystem::path cacheHome();   // $XDG_CACHE_HOME, default home/.cache
std::filesystem::path configHome();  // $XDG_CONFIG_HOME, default home/.config

}  // namespace varnelt::folders
