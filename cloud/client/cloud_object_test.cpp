/*
 * Checks the object's lookups, clearing and copying, and the tables behind its type numbers. The
 * cases build objects directly by filling their public fields and maps, so no parsing is involved.
 * Together they pin down the difference between a missing key, which gives the id in links and
 * related, and a key whose value is of the wrong kind, which throws.
 */
#include "cloud/client/cloud_object.h"

#include <gtest/gtest.h>

#include "cloud/client/cloud_error.h"

namespace {

TEST(CloudObject, FreshObjectIsEmpty) {
    CloudObject object;
    EXPECT_EQ(object.type, CLOUD_OBJECT_UNKNOWN);
    EXPECT_TRUE(object.name.empty() && object.id.empty() && object.category.empty());
    EXPECT_TRUE(object.related.empty() && object.links.empty() && object.properties.empty());
    EXPECT_TRUE(object.entries.empty() && object.errors.empty());
}

TEST(CloudObject, LinksFallBackToTheId) {
    CloudObject object;
    object.id = "urn:host:7";
    // hasLink and getLink differ on a missing link: the first says false while the second still
    // returns the id.
    EXPECT_FALSE(object.hasLink(""));
    EXPECT_EQ(object.getLink(""), "urn:host:7");
    EXPECT_EQ(object.getLink("self"), "urn:host:7");

    object.links["self"] = "Hosts(7)";
    object.links["next"] = "Hosts?page=2";
    EXPECT_TRUE(object.hasLink(""));
    EXPECT_TRUE(object.hasLink("self"));
    EXPECT_EQ(object.getLink(""), "Hosts(7)");
    EXPECT_EQ(object.getLink("self"), "Hosts(7)");
    EXPECT_EQ(object.getLink("next"), "Hosts?page=2");
    EXPECT_FALSE(object.hasLink("edit"));
    EXPECT_EQ(object.getLink("edit"), "urn:host:7");

    // The key is present now, so the id no longer steps in; an integer is no text and the lookup
    // throws.
    object.links["edit"] = CloudValue(3);
    EXPECT_THROW(object.getLink("edit"), boost::bad_get);
}

TEST(CloudObject, RelatedFallsBackToTheId) {
    CloudObject object;
    object.id = "urn:task:1";
    object.related["Host"] = "Hosts(7)";
    EXPECT_TRUE(object.hasRelated("Host"));
    EXPECT_EQ(object.getRelated("Host"), "Hosts(7)");
    EXPECT_FALSE(object.hasRelated("Server"));
    EXPECT_EQ(object.getRelated("Server"), "urn:task:1");
}

TEST(CloudObject, Properties) {
    CloudObject object;
    object.properties["name"] = "db1";
    object.properties["size"] = CloudValue(12);
    EXPECT_TRUE(object.hasProperty("name"));
    EXPECT_FALSE(object.hasProperty("Name"));
    EXPECT_EQ(object.getPropertyString("name"), "db1");
    EXPECT_EQ(boost::get<int32_t>(object.getProperty("size")), 12);
    // getProperty returns a reference into the map, so the assignment changes the stored value.
    object.getProperty("size") = CloudValue(13);
    EXPECT_EQ(boost::get<int32_t>(object.properties["size"]), 13);
    EXPECT_THROW(object.getPropertyString("size"), boost::bad_get);
}

TEST(CloudObject, ClearKeepsCategoryAndErrors) {
    CloudObject object;
    // 18 is 8 + 10, the type that "Nimbra.CloudHost" at position 10 gives.
    object.type = 18;
    object.name = "host";
    object.id = "7";
    object.category = "Host";
    object.published = "2011-01-01";
    object.updated = "2011-01-02";
    object.summary = "a host";
    object.related["r"] = "x";
    object.links["self"] = "y";
    object.properties["p"] = "z";
    object.appendEntry(CloudValue(new CloudObject));
    object.appendError(CloudValue(new CloudError(CLOUD_PHASE_PARSE, CLOUD_ERR_BAD_MESSAGE, "q", "bad")));

    CloudObject& through_base = object;
    through_base.clear();
    EXPECT_EQ(object.type, CLOUD_OBJECT_UNKNOWN);
    EXPECT_TRUE(object.name.empty() && object.id.empty() && object.published.empty());
    EXPECT_TRUE(object.updated.empty() && object.summary.empty());
    EXPECT_TRUE(object.related.empty() && object.links.empty() && object.properties.empty());
    EXPECT_TRUE(object.entries.empty());
    EXPECT_EQ(object.category, "Host");
    ASSERT_EQ(object.errors.size(), 1u);
    EXPECT_TRUE(object.errors[0].isError());
}

// The copy has maps and lists of its own. A text lives inside its value and is duplicated, while a
// nested object or list sits behind a shared pointer, so a change to it through the copy shows in
// the source.
TEST(CloudObject, CopySharesNestedPayloadsButNotTexts) {
    CloudObject source;
    source.name = "feed";
    source.properties["title"] = "t1";
    source.properties["nested"] = CloudValue(new CloudObject);
    source.appendEntry(CloudValue(new CloudValueList));

    CloudObject copy(source);
    copy.name = "copy";
    boost::get<std::string>(copy.properties["title"]) = "t2";
    boost::get<boost::shared_ptr<CloudObject>>(copy.properties["nested"])->id = "changed";
    // Pushes into the list that both objects share, whereas the appendEntry below grows the copy's
    // own entries; hence the source ends with one entry holding one element.
    copy.entries[0].getList().push_back(CloudValue(1));
    copy.appendEntry(CloudValue(2));

    EXPECT_EQ(source.name, "feed");
    EXPECT_EQ(source.getPropertyString("title"), "t1");
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudObject>>(source.properties["nested"])->id, "changed");
    ASSERT_EQ(source.entries.size(), 1u);
    EXPECT_EQ(source.entries[0].getList().size(), 1u);
}

TEST(CloudCategories, TableAndLookup) {
    int count = 0;
    while (categories[count] != nullptr) {
        ++count;
    }
    EXPECT_EQ(count, 22);
    EXPECT_STREQ(categories[0], "Nimbra.CloudObject");
    EXPECT_STREQ(categories[21], "Nimbra.CloudSoftwareVersion");
    EXPECT_EQ(CloudCategoryIndex("Nimbra.CloudHost"), 10);
    EXPECT_EQ(CLOUD_OBJECT_FIRST_CATEGORY + CloudCategoryIndex("Nimbra.CloudHost"), 18);
    EXPECT_EQ(CLOUD_OBJECT_FIRST_CATEGORY + CloudCategoryIndex("Nimbra.CloudTask"), 25);
    EXPECT_EQ(CloudCategoryIndex("nimbra.cloudhost"), -1);
    // A trailing space is enough to miss, since the whole term is compared.
    EXPECT_EQ(CloudCategoryIndex("Nimbra.CloudHost "), -1);
    EXPECT_EQ(CloudCategoryIndex(""), -1);
}

TEST(CloudObjectType, Names) {
    const char* const expected[] = {"unknown", "error", "service", "collection", "running_summary",
                                    "running_summary_element", "poll", "entry"};
    for (int32_t type = 0; type < CLOUD_OBJECT_FIRST_CATEGORY; ++type) {
        EXPECT_STREQ(CloudObjectTypeName(type), expected[type]);
    }
    // 8 is the first number past the name table and -1 the last before it.
    EXPECT_EQ(CloudObjectTypeName(CLOUD_OBJECT_FIRST_CATEGORY), nullptr);
    EXPECT_EQ(CloudObjectTypeName(-1), nullptr);
}

}  // namespace
