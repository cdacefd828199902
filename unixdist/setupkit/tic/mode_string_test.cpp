/*
 * Checks mode_string against a table of octal modes, covering type letters and special bits with
 * and without execute.
 */
#include "unixdist/setupkit/tic/mode_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ModeString, Table)
{
    struct Case {
        uint32_t mode;
        const char* text;
    } cases[] = {
        {0100644, "-rw-r--r--"}, {040000 | 02755, "drwxr-sr-x"}, {0100000 | 02745, "-rwxr-lr-x"},
        {0100000 | 04644, "-rwSr--r--"}, {040000 | 01777, "drwxrwxrwt"}, {0120777, "lrwxrwxrwx"},
        {0100000 | 04755, "-rwsr-xr-x"}, {040000 | 01776, "drwxrwxrwT"}, {0140755, "srwxr-xr-x"},
        {010644, "-rw-r--r--"}, {020620, "lrw--w----"}, {060660, "-rw-rw----"}, {0, "----------"},
    };
    // The std::string on the left makes this compare text, not pointers; a failure prints the mode
    // in octal.
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.text), mode_string(c.mode)) << std::oct << c.mode;
}

}  // namespace
