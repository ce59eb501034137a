/*
 * Passes the arguments on; MarnoxMain's result becomes the exit status.
 */
#include "shell/CMarnoxApp.h"

int main(int argc, char** argv) { return MarnoxMain(argc, argv); }
