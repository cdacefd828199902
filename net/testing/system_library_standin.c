/* Stands in for a system library that the FIPS provider needs: tests only
 * check that it is found. */
__attribute__((visibility("default"))) int zqci_fixture_system_library(void) { return 0; }
