// A module for the loader's tests, named and versioned by its build.
#include "platform/Module.h"

namespace {
const ModuleHeader kTable{MARNOX_TEST_MODULE_NAME, MARNOX_TEST_MODULE_VERSION};
}

extern "C" __attribute__((visibility("default"))) const void* MarnoxModuleTable() { return &kTable; }
