/*
 * Passes the command line to the shell and returns its exit status.
 */
#include "shell/application.h"

int main(int argc, char** argv) { return velkor::shell::run(argc, argv); }
