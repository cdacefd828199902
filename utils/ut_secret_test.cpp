#include "utils/ut_secret.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte of the text's storage, also those past its current length.
bool storageIsZero(const std::string& text) {
    const char* bytes = text.data();
    for (size_t i = 0; i < text.capacity(); ++i) {
        if (bytes[i] != '\0') return false;
    }
    return true;
}

TEST(WipeSecret, ZeroesTheWholeStorageAndEmpties) {
    for (const char* secret : {"pw", "a password long enough to live on the heap"}) {
        std::string text(secret);
        text += text;      // a longer value, then a shorter one over it:
        text.resize(1);    // the old bytes stay past the length
        const char* storage = text.data();
        ut_wipe_secret(text);
        EXPECT_TRUE(text.empty()) << secret;
        EXPECT_EQ(storage, text.data()) << secret;
        EXPECT_TRUE(storageIsZero(text)) << secret;
    }
    std::string empty;
    ut_wipe_secret(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
