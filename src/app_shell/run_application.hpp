#pragma once
// The program: the application object, the one VarneltCreditApp, the launch steps and the event
// loop. The test driver passes `started` to reach the application once it exists.
#include <functional>

namespace varnelt {

class VarneltCreditApp;

// The exit code of the event loop.
int runApplication(int argc, char** argv, const std::function<void(VarneltCreditApp&)>& started = {});

}  // namespace varnelt
