/*
 * Exercises the content handler's value stack, the tag and namespace lookups, the UTF-8 conversion
 * and the schema namespace setting by calling them directly, without parsing a document. The stack
 * tests push and pop by hand, then look at the value on top of the stack or at the CloudValue
 * given to the handler, which is declared first so that it outlives the handler. The test
 * environment is registered during static initialisation, so GoogleTest sets it up before the
 * first test and deletes it itself. The schema namespace is shared by the whole process: one test
 * expects its default, so the test that changes it must put it back.
 */
#include "cloud/client/cloud_content_handler.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <xercesc/util/TransService.hpp>

#include "cloud/client/cloud_test_support.h"

namespace {

::testing::Environment* const xmlLibrary = ::testing::AddGlobalTestEnvironment(new XMLLibraryEnvironment);

// The stack must not be empty and its top value must be a list. A string pushed into the list is
// on top until popValue, so callers pop it before looking here.
CloudValueList& topList(CloudObjectContentHandler& handler) {
    return handler.valueStack().back().getList();
}

TEST(CloudValueStack, ListPositionsFillPlaceholdersOrReplace) {
    CloudValue result;
    CloudObjectContentHandler handler(&result);
    handler.pushList(new CloudValueList(), "", -1);
    // Index 2 in an empty list makes three elements: positions 0 and 1 are filled with integers
    // and "v" lands at 2.
    handler.pushString("v", "", 2);
    handler.popValue();
    ASSERT_EQ(topList(handler).size(), 3u);
    EXPECT_TRUE(topList(handler)[0].isInt());
    EXPECT_TRUE(topList(handler)[1].isInt());
    EXPECT_EQ(textOf(topList(handler)[2]), "v");

    handler.pushString("w", "", 0);
    handler.popValue();
    handler.pushString("x", "", -1);
    handler.popValue();
    // The list has 4 elements here, so the highest position still filled up to is 4 + 1024 = 1028.
    // Index 1029 is past it and the text is appended at position 4, instead of over a thousand
    // placeholders being made.
    handler.pushString("far", "", 4 + 1025);  // beyond the length + 1024
    handler.popValue();
    ASSERT_EQ(topList(handler).size(), 5u);
    EXPECT_EQ(textOf(topList(handler)[0]), "w");
    EXPECT_EQ(textOf(topList(handler)[3]), "x");
    EXPECT_EQ(textOf(topList(handler)[4]), "far");
}

// The result starts as the integer 0, which the first root value replaces. The second root value
// turns the result into a list of both, in order, so its size is 2 and not 3.
TEST(CloudValueStack, RootValuesMergeIntoTheResult) {
    CloudValue result;
    CloudObjectContentHandler handler(&result);
    handler.pushObject(nullptr, "", -1);
    handler.popValue();
    EXPECT_TRUE(result.isObject());
    handler.pushString("second", "", -1);
    handler.popValue();
    ASSERT_TRUE(result.isList());
    ASSERT_EQ(result.getList().size(), 2u);
    EXPECT_TRUE(result.getList()[0].isObject());
    EXPECT_EQ(textOf(result.getList()[1]), "second");
    handler.popValue();  // an empty stack changes nothing
    EXPECT_EQ(result.getList().size(), 2u);
}

TEST(CloudValueStack, ObjectPushesLinkIntoEntriesOrByName) {
    CloudValue result;
    CloudObjectContentHandler handler(&result);
    handler.pushObject(nullptr, "", -1);
    handler.pushObject(nullptr, "", -1);
    handler.popValue();
    handler.pushObject(nullptr, "named", -1);
    handler.popValue();
    // The top value is an object, so the map goes into its properties even though the name is
    // empty, under the key "".
    handler.pushMap(new CloudValueMap(), "", -1);
    handler.pushObject(nullptr, "", -1);  // not linked into a map without a name
    handler.popValue();
    handler.pushObject(nullptr, "kept", -1);
    handler.popValue();
    // The pops above removed only the objects pushed into the map. This one removes the map and
    // the next the root object, and only that last pop fills the result.
    handler.popValue();
    handler.popValue();

    ASSERT_TRUE(result.isObject());
    CloudObject& root = objectOf(result);
    EXPECT_EQ(root.entries.size(), 1u);
    EXPECT_TRUE(root.properties.at("named").isObject());
    ASSERT_TRUE(root.properties.at("").isMap());
    const CloudValueMap& map = *boost::get<boost::shared_ptr<CloudValueMap>>(root.properties.at(""));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.at("kept").isObject());
}

TEST(CloudValueStack, LookupsAndProperties) {
    CloudValue result;
    CloudObjectContentHandler handler(&result);
    EXPECT_THROW(handler.currentObject(), boost::bad_get);
    EXPECT_THROW(handler.currentContainer(), boost::bad_get);
    EXPECT_THROW(handler.addProperty("a", "b"), boost::bad_get);

    handler.pushObject(nullptr, "", -1);
    handler.pushList(new CloudValueList(), "list", -1);
    // Lists are passed over: the object's properties are the container.
    EXPECT_EQ(&handler.currentContainer(), &handler.currentObject().properties);
    // Three cases by what the name already holds: a text grows from "ab" to "abcd", a list gets
    // "e" as a new element, and the integer 4 is replaced by the text "f".
    handler.addProperty("text", "ab");
    handler.addProperty("text", "cd");
    handler.addProperty("list", "e");
    handler.currentObject().properties["number"] = CloudValue(int32_t(4));
    handler.addProperty("number", "f");

    CloudValueMap& properties = handler.currentObject().properties;
    EXPECT_EQ(textOf(properties.at("text")), "abcd");
    // The text was added through the object's property but is read from the stack: both refer to
    // one list.
    ASSERT_EQ(topList(handler).size(), 1u);
    EXPECT_EQ(textOf(topList(handler)[0]), "e");
    EXPECT_EQ(textOf(properties.at("number")), "f");

    handler.pushMap(new CloudValueMap(), "m", -1);
    EXPECT_NE(&handler.currentContainer(), &handler.currentObject().properties);
}

// Each list is linked into the one below it, so the nesting reaches 512 levels. The push after
// that throws and leaves the stack at its old size.
TEST(CloudValueStack, PushesBeyondTheLimitThrow) {
    CloudValue result;
    CloudObjectContentHandler handler(&result);
    for (size_t k = 0; k < CLOUD_VALUE_STACK_LIMIT; ++k) {
        handler.pushList(new CloudValueList(), "", -1);
    }
    EXPECT_THROW(handler.pushObject(nullptr, "", -1), std::length_error);
    EXPECT_EQ(handler.valueStack().size(), CLOUD_VALUE_STACK_LIMIT);
}

TEST(CloudTagTables, LookupsIgnoreCaseAndGiveTheCountForUnlisted) {
    EXPECT_EQ(AtomContentHandler::lookupTag(u"typevaluedescription"), ATOM_TYPEVALUEDESCRIPTION);
    EXPECT_EQ(AtomContentHandler::lookupTag(u"FEED"), ATOM_FEED);
    EXPECT_EQ(AtomContentHandler::lookupTag(u"nothing"), CLOUD_ATOM_TAG_COUNT);
    EXPECT_EQ(AtomPubContentHandler::lookupTag(u"Collection"), ATOMPUB_COLLECTION);
    EXPECT_EQ(AtomPubContentHandler::lookupTag(u"feed"), CLOUD_ATOMPUB_TAG_COUNT);
    EXPECT_EQ(DataServicesMetadataContentHandler::lookupTag(u"innererror"), METADATA_INNERERROR);
    EXPECT_EQ(DataServicesMetadataContentHandler::lookupTag(u"sqlcode"), METADATA_SQLCODE);
    // The unlisted tag here is 12, the number of names compared, and not the table's 13, because
    // the repeated last name is never matched.
    EXPECT_EQ(DataServicesMetadataContentHandler::lookupTag(u"other"), METADATA_UNLISTED);
    EXPECT_EQ(ZqcDBContentHandler::lookupTag(u"CNT_DISCONNECTED"), ZQCDB_CNT_DISCONNECTED);
    EXPECT_EQ(ZqcDBContentHandler::lookupTag(u"uris"), CLOUD_ZQCDB_TAG_COUNT);
    EXPECT_EQ(ZqcDBContentHandler::lookupTag(u""), CLOUD_ZQCDB_TAG_COUNT);
    // An accented letter must not be folded or cut down to a plain one, or this would pass for
    // "entry".
    EXPECT_EQ(AtomContentHandler::lookupTag(u"\u00e9ntry"), CLOUD_ATOM_TAG_COUNT);
    EXPECT_EQ(atomTagNames[CLOUD_ATOM_TAG_COUNT], nullptr);
    EXPECT_EQ(atompubTagNames[CLOUD_ATOMPUB_TAG_COUNT], nullptr);
    EXPECT_EQ(dataServicesMetadataTagNames[CLOUD_METADATA_TAG_COUNT], nullptr);
    EXPECT_EQ(zqcdbTagNames[CLOUD_ZQCDB_TAG_COUNT], nullptr);
}

TEST(CloudTagTables, NamespaceIndexes) {
    EXPECT_EQ(ODataContentHandler::namespaceIndex(u"http://www.w3.org/2005/Atom"), CLOUD_NS_ATOM);
    EXPECT_EQ(ODataContentHandler::namespaceIndex(u"http://WWW.W3.ORG/2007/APP"), CLOUD_NS_ATOMPUB);
    // Joining with u"" makes the whole literal UTF-16, as the lookup needs. Letter case is
    // ignored, but a trailing slash makes it another namespace.
    EXPECT_EQ(ODataContentHandler::namespaceIndex(u"" DATA_NS), CLOUD_NS_DATA);
    EXPECT_EQ(ODataContentHandler::namespaceIndex(u"" META_NS), CLOUD_NS_METADATA);
    EXPECT_EQ(ODataContentHandler::namespaceIndex(u"" DATA_NS "/"), CLOUD_NS_OTHER);
    EXPECT_EQ(CloudSchemaNamespace(), "http://schema.nimbra.invalid/schema/v1.0");
}

TEST(CloudToUTF8, EncodesEveryPlane) {
    // The length counts UTF-16 units, not characters or bytes: the last text is x plus a surrogate
    // pair, so 3 units become 5 bytes. A length of 5 ends "plain text" before its terminator.
    const struct {
        std::u16string text;
        size_t length;
        std::string utf8;
    } cases[] = {
        {u"", 0, ""},
        {u"plain text", 10, "plain text"},
        {u"plain text", 5, "plain"},
        {u"caf\u00e9", 4, "caf\xC3\xA9"},
        {u"\u20ac1", 2, "\xE2\x82\xAC" "1"},
        {u"x\U0001F600", 3, "x\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudToUTF8(c.text.c_str(), c.length), c.utf8) << c.utf8;
    }
    EXPECT_EQ(CloudToUTF8(u"caf\u00e9"), "caf\xC3\xA9");
    EXPECT_EQ(CloudToUTF8(nullptr), "");

    std::string appended = "kept ";
    CloudAppendUTF8(appended, u"\u00e9t\u00e9 \U0001F600", 6);
    EXPECT_EQ(appended, "kept \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
}

// One buffer serves texts of every length in turn, each terminated.
TEST(CloudToUTF8, BufferServesOneTextAtATime) {
    const std::u16string texts[] = {u"caf\u00e9 \u20ac \U0001F600 long enough to grow", u"ab", u"", u"\u00e9",
                                    u"x\xDC00" "y", u"plain again"};
    CloudUTF8Buffer buffer;
    for (const std::u16string& text : texts) {
        // The preset 99 shows up if convert leaves the count unset, as for the empty text, where
        // it must become 0.
        size_t bytes = 99;
        const char* utf8 = buffer.convert(text.c_str(), text.size(), bytes);
        EXPECT_EQ(std::string(utf8), CloudToUTF8(text.c_str(), text.size()));
        EXPECT_EQ(bytes, strlen(utf8));
    }
}

// Text with a lone surrogate, which no well-formed document delivers, is
// left whole to the library, failures included.
TEST(CloudToUTF8, LeavesLoneSurrogatesToTheLibrary) {
    // A high surrogate before a letter, a low one with nothing before it, and a high one at the
    // end. The first literal is split because b is a hex digit and would join the escape.
    const std::u16string texts[] = {u"a\xD800" "b", u"\xDC00" "x\u00e9", u"caf\u00e9 x\xD83D"};
    for (const std::u16string& text : texts) {
        // The expected outcome is taken from the library in the same run, so the test holds
        // whether it throws or substitutes something.
        std::string library;
        bool libraryThrew = false;
        try {
            xercesc::TranscodeToStr utf8(text.c_str(), text.size(), "UTF8");
            library.assign(reinterpret_cast<const char*>(utf8.str()), utf8.length());
        } catch (...) {
            libraryThrew = true;
        }
        if (libraryThrew) {
            EXPECT_ANY_THROW(CloudToUTF8(text.c_str(), text.size()));
        } else {
            EXPECT_EQ(CloudToUTF8(text.c_str(), text.size()), library);
        }
    }
}

TEST(CloudSchemaSetting, ReadWhileAnotherThreadSetsIt) {
    // Long enough to live on the heap, so that a change in place would free what a reader holds.
    const std::string first(200, 'a'), second(300, 'b');
    const std::string saved = CloudSchemaNamespace();
    // The two values differ in length and letter, so a mixture of them equals neither.
    std::thread setter([&] {
        for (int i = 0; i < 20000; ++i) CloudSetSchemaNamespace(i % 2 ? first : second);
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string seen = CloudSchemaNamespace();
        // The saved value also counts as whole, since the reader may run before the setter's first
        // store.
        if (seen != first && seen != second && seen != saved) ++torn;
        CloudValue result;
        // Making a handler reads the setting too, so its constructor is also run against the
        // setter.
        CloudObjectContentHandler handler(&result);
    }
    // Joining comes before restoring, or a late store could overwrite the saved value. It must
    // also come before the strings the thread uses by reference go out of scope.
    setter.join();
    CloudSetSchemaNamespace(saved);
    EXPECT_EQ(torn, 0);
}

}  // namespace
