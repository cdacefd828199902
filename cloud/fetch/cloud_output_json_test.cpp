// The JSON formatter: layout, escapes, modes and errors on the normal sink.

#include <string>

#include "cloud/fetch/fetch_test_support.h"

namespace {

using fetchtest::makeObject;

// The closing bracket in the expected texts comes from the formatter's destructor, so finish() has
// to end its life before the text is compared.
class JsonTest : public fetchtest::OutputTest {
protected:
    void SetUp() override { make(Normal, true); }
};

// The second element's comma is at column 1 because beginElement lowers the indent of 2 by one for
// it.
TEST_F(JsonTest, ObjectThenTextAtTheTopLevel) {
    output->print(CloudValue(makeObject(CLOUD_OBJECT_ENTRY, "a", "1")));
    output->print(CloudValue("b"));
    EXPECT_EQ(finish(),
              "[ { \"type\":\"entry\"\n"
              "   ,\"name\": \"a\"\n"
              "   ,\"id\": \"1\"\n"
              "  }\n"
              " ,\"b\"\n"
              "]\n");
}

TEST_F(JsonTest, NothingPrintedIsAnEmptyArray) { EXPECT_EQ(finish(), "[]\n"); }

TEST_F(JsonTest, TwoTexts) {
    output->visitString("x");
    output->visitString("y");
    EXPECT_EQ(finish(), "[ \"x\"\n ,\"y\"\n]\n");
}

TEST(JsonEscape, Table) {
    EXPECT_EQ(jsonEscape("\"/\\\b\t\n\f\r"), "\\\"\\/\\\\\\b\\t\\n\\f\\r");
    EXPECT_EQ(jsonEscape(std::string("\x01\x1f\x20\x7f", 4)), "\\u0001\\u001f \x7f");
    // The explicit length is needed, as a string built from the bare literal would end before the
    // null byte.
    EXPECT_EQ(jsonEscape(std::string("\0", 1)), "\\u0000");
    // The lone 0xff shows that bytes are not checked for being valid UTF-8.
    EXPECT_EQ(jsonEscape("caf\xc3\xa9\xff"), "caf\xc3\xa9\xff");
}

// The key b" is stored first but printed second: the map's order decides, not that of insertion.
// Its quote is escaped in the key just as in a value.
TEST_F(JsonTest, MapKeysInOrderTheFirstRightAfterTheBrace) {
    CloudValueMap* map = new CloudValueMap();
    (*map)["b\""] = CloudValue("2");
    (*map)["a"] = CloudValue("1");
    output->print(CloudValue(map));
    EXPECT_EQ(finish(),
              "[ {\"a\":\"1\"\n"
              "   ,\"b\\\"\":\"2\"\n"
              "  }\n"
              "]\n");
}

// Type 18 has no type name, hence the null. In Normal the collection's own property p is left out,
// and the key "properties" holds the entries instead.
TEST_F(JsonTest, CategoryTypeIsNullAndEntriesGoUnderProperties) {
    CloudObject* feed = makeObject(CLOUD_OBJECT_COLLECTION, "f", "2");
    feed->properties["p"] = CloudValue("v");
    feed->appendEntry(CloudValue(makeObject(18, "h", "3", "s")));
    output->print(CloudValue(feed));
    EXPECT_EQ(finish(),
              "[ { \"type\":\"collection\"\n"
              "   ,\"name\": \"f\"\n"
              "   ,\"id\": \"2\"\n"
              "   ,\n"
              "\"properties\":  [ { \"type\":null\n"
              "                  ,\"name\": \"h\"\n"
              "                  ,\"id\": \"3\"\n"
              "                  ,\"summary\": \"s\"\n"
              "                 }\n"
              "               ]\n"
              "  }\n"
              "]\n");
}

TEST_F(JsonTest, VerboseWritesPropertiesTwice) {
    make(Verbose, true);
    CloudObject* feed = makeObject(CLOUD_OBJECT_COLLECTION, "f", "2");
    feed->properties["p"] = CloudValue("v");
    feed->appendEntry(CloudValue("e"));
    output->print(CloudValue(feed));
    std::string text = finish();
    size_t first = text.find("\"properties\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("\"properties\"", first + 1), std::string::npos);
    EXPECT_NE(text.find("{\"p\":\"v\""), std::string::npos);
}

// The entry is dropped without a trace, so the error object becomes the first element and opens
// the array rather than following a comma. Its summary "more" is missing because Terse ends the
// object after the id.
TEST_F(JsonTest, InlineIsIgnoredAndTerseDropsObjectsButErrors) {
    output->setMode(Inline);
    // Inline would put values on one line without the separators JSON needs, so the earlier mode
    // has to survive the call.
    EXPECT_EQ(output->mode, Normal);
    output->setMode(Terse);
    output->print(CloudValue(makeObject(CLOUD_OBJECT_ENTRY, "a", "1")));
    output->print(CloudValue(makeObject(CLOUD_OBJECT_ERROR, "bad", "-1", "more")));
    output->visitString("t");
    EXPECT_EQ(finish(),
              "[ { \"type\":\"error\"\n"
              "   ,\"name\": \"bad\"\n"
              "   ,\"id\": \"-1\"\n"
              "  }\n"
              " ,\"t\"\n"
              "]\n");
}

// The error without a category comes first, while errorReported is still false; after the second
// error the flag would no longer tell the two apart.
TEST_F(JsonTest, ErrorsAndIntegersStayInTheArray) {
    CloudError none(3, 0, "", "");
    output->visitError(none);
    EXPECT_FALSE(output->errorReported);
    output->print(CloudValue(new CloudError(3, 13, "/nimbra/x", "")));
    EXPECT_TRUE(output->errorReported);
    output->print(CloudValue(0));
    // null does not end its line, so the brace follows it directly, whereas an error text does and
    // the brace goes to the next line.
    EXPECT_EQ(finish(),
              "[ { \"error\" : null}\n"
              " ,{ \"error\" : \"M26108 \\/nimbra\\/x\"\n"
              "  }\n"
              " ,\"M26098\"\n"
              "]\n");
    // The error sink stays empty even for the integer's message, since err is the same sink as
    // out.
    EXPECT_EQ(errText.str(), "");
}

}  // namespace
