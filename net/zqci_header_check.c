/* The interface headers compile as plain C. */
#include "net/zqci.h"
#include "net/zqci_support.h"

int zqci_header_check_c(void);

int zqci_header_check_c(void) {
    ZQCIBlockHasherIface table = {0};
    ZQCIEnvironment environment = {0};
    return table.create == NULL && environment.fips == 0 ? (int)sizeof(ZQCIEnvironment) : 0;
}
