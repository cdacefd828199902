/*
 * Tests the provider-side support routines against a test host that records live allocations and
 * printed lines. The fixture tests cover error records, host memory and printing; the plain tests
 * cover name lists, option lists, the message table and the C view of the headers. Counts of live
 * blocks show whether each record released what it took.
 */
#include "net/zqci_support.h"

#include <gtest/gtest.h>

#include <string>

#include "net/zqci_test_host.h"
#include "utils/etc/ut_memory.h"

namespace {

// Connects an environment to the test host and keeps one error record for the tests.
class Support : public ::testing::Test {
protected:
    Support() {
        environment.host_callbacks = &host.callbacks;
        environment.host_user = &host;
        // The record has no initializer of its own, and setting an error frees the old parameters,
        // so it must be initialized before first use.
        ZQCIError_Init(&error);
    }
    // The host and environment members outlive this body, so the record's texts can still be
    // returned to the host here.
    ~Support() override { ZQCIError_Destroy(&environment, &error); }

    // Answers "(none)" for a missing parameter, so a failed expectation prints text instead of
    // reading a null pointer.
    std::string parameter(const ZQCIError& record, int index = 0) {
        return record.parameters != nullptr && record.parameters[index] != nullptr
                   ? record.parameters[index]
                   : "(none)";
    }

    test_host host;
    ZQCIEnvironment environment{};
    ZQCIError error;
};

TEST_F(Support, FirstErrorWinsUnlessOverwritten) {
    ZQCIError_SetIfClear(&error, &environment, 13, "first");
    // Code 13 is already stored, so this call must change neither the codes nor the text.
    ZQCIError_SetNativeIfClear(&error, &environment, 8, 99, "second");
    EXPECT_EQ(13, error.code);
    EXPECT_EQ(0, error.native_code);
    EXPECT_EQ("first", parameter(error));

    ZQCIError_SetCode(&error, &environment, 21, nullptr);
    EXPECT_EQ(21, error.code);
    EXPECT_EQ(nullptr, error.parameters);
    EXPECT_TRUE(host.live.empty());  // the old text went back to the host

    ZQCIError_Set(&error, &environment, 9, 5, "native");
    EXPECT_EQ(9, error.code);
    EXPECT_EQ(5, error.native_code);
    EXPECT_EQ("native", parameter(error));
    // The parameter array ends with a null pointer, right after its single text.
    EXPECT_EQ(nullptr, error.parameters[1]);
}

TEST_F(Support, CopyDuplicatesAndDestroyKeepsTheCodes) {
    ZQCIError_Set(&error, &environment, 2, 7, "/no/such/file");
    ZQCIError copy;
    ZQCIError_Init(&copy);
    // Gives the destination a parameter of its own, so the copy also has to release old contents.
    ZQCIError_Set(&copy, &environment, 1, 0, "replaced");
    EXPECT_EQ(0, ZQCIError_Copy(&environment, &copy, &error));
    EXPECT_EQ(2, copy.code);
    EXPECT_EQ(7, copy.native_code);
    EXPECT_EQ("/no/such/file", parameter(copy));
    EXPECT_NE(error.parameters, copy.parameters);
    EXPECT_NE(error.parameters[0], copy.parameters[0]);
    EXPECT_EQ(nullptr, copy.parameters[1]);
    // Two records with two blocks each, the parameter array and its text. A leaked "replaced"
    // would raise the count.
    EXPECT_EQ(4u, host.live.size());

    ZQCIError_Destroy(&environment, &copy);
    EXPECT_EQ(2, copy.code);
    EXPECT_EQ(7, copy.native_code);
    EXPECT_EQ(nullptr, copy.parameters);
    EXPECT_EQ(2u, host.live.size());
}

// Storing a text takes two allocations, so failing the first and then the second covers both. In
// either case the code is kept, the parameters are left out and no block remains.
TEST_F(Support, FailedParameterCopyKeepsTheCodeAndLeaksNothing) {
    for (int fail = 1; fail <= 2; ++fail) {
        // Restarts the count, so that fail_at refers to allocations of this round.
        host.allocations = 0;
        host.fail_at = fail;
        ZQCIError_SetCode(&error, &environment, 40, "16");
        EXPECT_EQ(40, error.code);
        EXPECT_EQ(nullptr, error.parameters);
        EXPECT_TRUE(host.live.empty());
    }
}

TEST_F(Support, MemoryGoesThroughTheHost) {
    void* block = ZQCIEnvironment_Alloc(&environment, 10);
    ASSERT_NE(nullptr, block);
    block = ZQCIEnvironment_Realloc(&environment, block, 100);
    ASSERT_NE(nullptr, block);
    // The host's record of the block's size shows that the resize went through the host's
    // callback.
    EXPECT_EQ(100u, host.live[block]);
    ZQCIEnvironment_Free(&environment, block);
    ZQCIEnvironment_Free(&environment, nullptr);
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(nullptr, ZQCIEnvironment_StrDup(&environment, nullptr));

    // A host whose callbacks are null: allocation answers null and printing is dropped without a
    // crash.
    ZQCIHostCallbacks none{};
    ZQCIEnvironment bare{};
    bare.host_callbacks = &none;
    EXPECT_EQ(nullptr, ZQCIEnvironment_Alloc(&bare, 10));
    EXPECT_EQ(nullptr, ZQCIEnvironment_StrDup(&bare, "text"));
    ZQCIEnvironment_Printf(&bare, 1, "dropped");
}

TEST_F(Support, PrintfCutsAt4096AndMarksErrors) {
    // The 5000 characters are cut to 4096, because the 4097-byte buffer also holds the terminator.
    const std::string long_text(5000, 'x');
    ZQCIEnvironment_Printf(&environment, 1, "%s", long_text.c_str());
    ZQCIEnvironment_PrintfError(&environment, 2, "code %d", 12);
    ASSERT_EQ(2u, host.lines.size());
    EXPECT_EQ(1u, host.lines[0].level);
    EXPECT_EQ(std::string(4096, 'x'), host.lines[0].text);
    // The error form sets the top bit of the level: 2 becomes 0x80000002.
    EXPECT_EQ(0x80000002u, host.lines[1].level);
    EXPECT_EQ("code 12", host.lines[1].text);
}

TEST(SupportNames, ListMatchIgnoresCase) {
    const char* const list[] = {"SHA1", "SHA-1", nullptr};
    EXPECT_EQ(1, ZQCI_IsNameInList("sha-1", list));
    // A prefix is not a match; the whole name must be equal.
    EXPECT_EQ(0, ZQCI_IsNameInList("SHA", list));
    EXPECT_EQ(0, ZQCI_IsNameInList(nullptr, list));
    EXPECT_EQ(0, ZQCI_IsNameInList("SHA1", nullptr));
}

TEST(SupportOptions, FindMarksTheFirstMatchOnly) {
    // Built back to front, so the list reads company, name, Name. Two nodes match "NAME", and the
    // earlier one must win.
    ZQCIOption third{"Name", "c", 0, nullptr};
    ZQCIOption second{"name", "b", 0, &third};
    ZQCIOption first{"company", "a", 0, &second};
    EXPECT_STREQ("b", ZQCIOption_Find(&first, "NAME"));
    EXPECT_EQ(0, first.used);
    EXPECT_EQ(1, second.used);
    EXPECT_EQ(0, third.used);
    EXPECT_EQ(nullptr, ZQCIOption_Find(&first, "unit"));
    EXPECT_EQ(nullptr, ZQCIOption_Find(nullptr, "unit"));

    // Aliases are tried in their own order, not the list's.
    const char* const aliases[] = {"unit", "name", "company", nullptr};
    // Clears the mark left by the search above. "unit" finds nothing, then "name" finds "b",
    // although "company" stands earlier in the list.
    second.used = 0;
    EXPECT_STREQ("b", ZQCIOption_FindAny(&first, aliases));
    EXPECT_EQ(0, first.used);
    const char* const missing[] = {"unit", nullptr};
    EXPECT_EQ(nullptr, ZQCIOption_FindAny(&first, missing));
}

// One row of the parser table: the input, the expected code, the nodes and the reported keyword.
struct parse_case {
    const char* text;
    int code;
    const char* nodes;   // "name=value|..." as parsed
    const char* failed;  // the reported keyword, or NULL
};

// Joins the nodes as "name=value" with "|" between them, and checks on the way that a parsed node
// starts out unused. An empty list gives an empty string.
std::string describe(const ZQCIOption* list) {
    std::string text;
    for (; list != nullptr; list = list->next) {
        text += std::string(text.empty() ? "" : "|") + list->name + "=" + list->value;
        EXPECT_EQ(0, list->used);
    }
    return text;
}

// Covers empty input, stray semicolons, trimmed blanks, quoted values and failures. Inside double
// quotes a doubled quote stands for one. Code 2 comes from a keyword without a value, 3 from an
// unclosed quote and 7 from text after a closing quote.
TEST(SupportOptions, ParseListTable) {
    const parse_case cases[] = {
        {nullptr, 0, "", nullptr},
        {"", 0, "", nullptr},
        {"  ;; ", 0, "", nullptr},
        {"tls_type=rsa;fips=YES", 0, "tls_type=rsa|fips=YES", nullptr},
        {"a = 1 ; b='x;y'", 0, "a=1|b=x;y", nullptr},
        {"identity_password=\"say \"\"hi\"\"\";x=", 0, "identity_password=say \"hi\"|x=", nullptr},
        {"a=1;broken", 2, "", "broken"},
        {"broken", 2, "", nullptr},
        {"a=1;b='open", 3, "", "b"},
        {"a='x'y;b=2", 7, "", "a"},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
        // Both outputs start as non-null junk, so the checks fail if the parser leaves either one
        // unwritten.
        ZQCIOption* list = reinterpret_cast<ZQCIOption*>(1);
        char* failed = reinterpret_cast<char*>(1);
        EXPECT_EQ(c.code, ZQCIOption_ParseList(c.text, &list, &failed));
        EXPECT_EQ(c.nodes, describe(list));
        if (c.failed == nullptr) {
            EXPECT_EQ(nullptr, failed);
        } else {
            ASSERT_NE(nullptr, failed);
            EXPECT_STREQ(c.failed, failed);
        }
        if (c.code != 0) {
            EXPECT_EQ(nullptr, list);
        }
        // The caller owns both results, and the list goes back through its own release routine.
        ZQCIOption_FreeList(list);
        ut_free(failed);
    }
}

}  // namespace

#include "net/zqci_messages.h"

namespace {

// Samples the table at both ends and beyond: 40 is the last code with its own row, while 41, 1000
// and -1 must fall back to 17587 with the native code.
TEST(SupportMessages, CodesMapToMessageAndPlaceholder) {
    struct message_case {
        int32_t code, number;
        zqci_placeholder placeholder;
    };
    const message_case cases[] = {
        {0, 0, ZQCI_PLACEHOLDER_NONE},        {1, 17590, ZQCI_PLACEHOLDER_NONE},
        {2, 9845, ZQCI_PLACEHOLDER_TEXT},     {3, 13974, ZQCI_PLACEHOLDER_NATIVE},
        {10, 11237, ZQCI_PLACEHOLDER_NATIVE}, {11, 17587, ZQCI_PLACEHOLDER_NATIVE},
        {16, 17587, ZQCI_PLACEHOLDER_NATIVE}, {21, 17440, ZQCI_PLACEHOLDER_NONE},
        {27, 17589, ZQCI_PLACEHOLDER_TEXT},   {38, 17587, ZQCI_PLACEHOLDER_NATIVE},
        {39, 29152, ZQCI_PLACEHOLDER_TEXT},   {40, 26871, ZQCI_PLACEHOLDER_TEXT},
        {41, 17587, ZQCI_PLACEHOLDER_NATIVE}, {1000, 17587, ZQCI_PLACEHOLDER_NATIVE},
        {-1, 17587, ZQCI_PLACEHOLDER_NATIVE},
    };
    for (const message_case& c : cases) {
        zqci_error_message message = zqci_error_message_of(c.code);
        EXPECT_EQ(c.number, message.message_number) << c.code;
        EXPECT_EQ(c.placeholder, message.placeholder) << c.code;
    }
}

}  // namespace

// The function is compiled as C, so it needs C linkage here to be found by the linker.
extern "C" int zqci_header_check_c(void);

namespace {

// The C side returns its size of ZQCIEnvironment, or 0 if a zeroed table or environment doesn't
// read as empty. Equality therefore shows that both languages agree on the structure's size.
TEST(SupportHeaders, CSeesTheSameEnvironmentHead) {
    EXPECT_EQ(static_cast<int>(sizeof(ZQCIEnvironment)), zqci_header_check_c());
}

}  // namespace
