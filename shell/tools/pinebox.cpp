/*
 * Hands the arguments to shell::run and exits with its status.
 */
#include "shell/run.h"

int main(int argc, char** argv) { return shell::run(argc, argv); }
