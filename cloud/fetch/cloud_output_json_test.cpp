#include "cloud/fetch/fetch_test_support.h"
