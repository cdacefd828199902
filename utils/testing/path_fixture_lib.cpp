// A library for the installed-library loading tests.
extern "C" __attribute__((visibility("default"))) int path_fixture_answer() { return 42; }
