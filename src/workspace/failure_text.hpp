#pragma once
// The one place where the error of one photo becomes the reason the user reads: a short English
// text (lower-case start, no full stop) looked up in the string table. Any thread.
#include <exception>
#include <string>

namespace varnelt::workspace {

// The reason text of the error held. A system error gives the text of its cause (a photo gone,
// a folder or link in its place, no space, no permission, another user's file, else a write
// error), never its own text with the path, except that the library's lock file is named; an
// error of any other kind without its own text gives its description (what()).
std::string writeFailureText(const std::exception_ptr& error);
std::string writeFailureText(const std::exception& error);

}  // namespace varnelt::workspace
