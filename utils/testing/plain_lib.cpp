// A shared library without a version block.
extern "C" __attribute__((visibility("default"))) int plain_fixture_answer() { return 7; }
