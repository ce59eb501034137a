// A shared library that is no module: it has no table.
extern "C" __attribute__((visibility("default"))) int MarnoxSomethingElse() { return 0; }
