/*
 * Hands the command line to runApplication and returns its exit code.
 */
#include "app_shell/run_application.hpp"

int main(int argc, char** argv) { return varnelt::runApplication(argc, argv); }
