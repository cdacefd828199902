/*
 * Pins down the contract of CloudValue: which alternative each constructor picks, what copies
 * share, who frees a payload and in which order visitors see nested values. RecordingVisitor turns
 * a walk into a list of strings that can be compared whole, and CountedError makes a deletion
 * observable through a counter that the test owns. The tests read payloads with boost::get
 * directly, so they also depend on the order and types of the variant's alternatives.
 */
#include "cloud/client/cloud_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_object.h"

namespace {

// Records what it is shown, one line per visit.
class RecordingVisitor : public CloudValueVisitor {
public:
    // Leaves visitMap and visitList alone, so the default walks of the base class are what the
    // visitor tests exercise.
    void visitInt(int32_t value) override { seen.push_back("int " + std::to_string(value)); }
    void visitString(const std::string& text) override { seen.push_back(text); }
    void visitError(CloudError& error) override { seen.push_back("error " + error.request()); }
    void visitObject(CloudObject& object) override { seen.push_back("object " + object.id); }

    std::vector<std::string> seen;
};

// Counts its destructions, to show that a value took ownership.
class CountedError : public CloudError {
public:
    // The counter must outlive the last value that holds this error, because the destructor writes
    // through the pointer.
    explicit CountedError(int* count) : CloudError(0, 1, "r", "m"), m_count(count) {}
    ~CountedError() override { ++*m_count; }

private:
    int* m_count;
};

// Answers all six tests at once, in the order of the alternative numbers, so a comparison also
// catches a second test that wrongly says yes.
std::vector<bool> kinds(const CloudValue& value) {
    return {value.isInt(), value.isString(), value.isError(), value.isObject(), value.isMap(), value.isList()};
}

TEST(CloudValue, DefaultIsTheIntegerZeroOnly) {
    CloudValue value;
    EXPECT_EQ(kinds(value), std::vector<bool>({true, false, false, false, false, false}));
    EXPECT_EQ(boost::get<int32_t>(value), 0);
    EXPECT_STREQ(value.c_str(), "");
    EXPECT_TRUE(CloudValueIsInt(&value));
}

TEST(CloudValue, EachAlternativeAnswersItsOwnTest) {
    // The position in this list is the expected alternative number: the loop sets only
    // expected[k], so for k = 2 just isError() may be true and which() must be 2.
    const std::vector<CloudValue> values = {
        CloudValue(7), CloudValue("text"), CloudValue(new CloudError(1, 2, "r", "m")),
        CloudValue(new CloudObject), CloudValue(new CloudValueMap), CloudValue(new CloudValueList),
    };
    for (size_t k = 0; k < values.size(); ++k) {
        std::vector<bool> expected(6, false);
        expected[k] = true;
        EXPECT_EQ(kinds(values[k]), expected) << "alternative " << k;
        EXPECT_EQ(values[k].which(), int(k));
        EXPECT_EQ(CloudValueIsInt(&values[k]), k == 0);
    }
    EXPECT_STREQ(values[1].c_str(), "text");
    EXPECT_STREQ(values[2].c_str(), "");
    EXPECT_STREQ(values[4].c_str(), "");
}

TEST(CloudValue, ResetGoesBackToZero) {
    CloudValue value(new CloudValueList);
    value.reset();
    EXPECT_TRUE(value.isInt());
    EXPECT_EQ(boost::get<int32_t>(value), 0);
}

TEST(CloudValue, CopiesShareTheirPayloads) {
    CloudValue map(new CloudValueMap);
    // Writing through one copy and reading through the other proves sharing; a deep copy would
    // leave the first map without the key.
    CloudValue map_copy = map;
    (*boost::get<boost::shared_ptr<CloudValueMap>>(map_copy))["k"] = "v";
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudValueMap>>(map)->count("k"), 1u);

    CloudValue list(new CloudValueList);
    CloudValue list_copy;
    // Assignment over an existing integer value has to share the payload just as copy construction
    // does.
    list_copy = list;
    list_copy.getList().push_back(CloudValue(3));
    EXPECT_EQ(list.getList().size(), 1u);

    CloudValue object(new CloudObject);
    CloudValue object_copy = object;
    boost::get<boost::shared_ptr<CloudObject>>(object_copy)->id = "obj-1";
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudObject>>(object)->id, "obj-1");

    CloudValue error(new CloudWSError(CLOUD_PHASE_SEND, 0, 200));
    CloudValue error_copy = error;
    boost::get<boost::shared_ptr<CloudError>>(error_copy)->setRequest("Objects");
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudError>>(error)->request(), "Objects");

    // Text is the contrast: it is held by value, so appending to the copy leaves the first at
    // "abc".
    CloudValue text("abc");
    CloudValue text_copy = text;
    boost::get<std::string>(text_copy) += "d";
    EXPECT_STREQ(text.c_str(), "abc");
}

TEST(CloudValue, TakesOverADerivedErrorAndFreesItWithTheLastCopy) {
    int destroyed = 0;
    {
        CloudValue value(new CountedError(&destroyed));
        CloudValue copy = value;
        // Dropping one of two holders must not delete the error yet; the count moves from 0 to 1
        // only when copy leaves the scope.
        value.reset();
        EXPECT_EQ(destroyed, 0);
        EXPECT_TRUE(copy.isError());
    }
    EXPECT_EQ(destroyed, 1);

    // A pointer to a derived error converts to a shared_ptr of the base and joins the existing
    // count. The two owners are shared and value, and both lead to the same object.
    boost::shared_ptr<CloudWSError> shared(new CloudWSError(CLOUD_PHASE_READ_HEAD, 0, 200));
    CloudValue value(shared);
    EXPECT_EQ(shared.use_count(), 2);
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudError>>(value).get(), shared.get());
}

TEST(CloudValueVisitor, MapVisitsValuesInByteOrderOfTheKeys) {
    CloudValueMap* map = new CloudValueMap;
    // Keys go in unsorted and double as values, so the visit order shows the key order: B is 0x42,
    // a is 0x61, z is 0x7A, and 0x80 comes last because bytes compare as unsigned. A prefix sorts
    // first, hence a before ab.
    for (const char* key : {"b", "a", "ab", "\x80high", "z", "B"}) {
        (*map)[key] = CloudValue(key);
    }
    RecordingVisitor visitor;
    CloudValue(map).accept(visitor);
    EXPECT_EQ(visitor.seen, std::vector<std::string>({"B", "a", "ab", "b", "z", "\x80high"}));
}

TEST(CloudValueVisitor, DefaultsWalkNestedListsAndMapsInOrder) {
    // The raw pointers are never deleted here: each is handed to one CloudValue, and the outer
    // list ends up owning the whole tree.
    CloudObject* object = new CloudObject;
    object->id = "obj";
    CloudValueMap* inner = new CloudValueMap;
    (*inner)["y"] = CloudValue(2);
    (*inner)["x"] = CloudValue(object);
    CloudValueList* list = new CloudValueList;
    list->push_back(CloudValue("first"));
    list->push_back(CloudValue(inner));
    list->push_back(CloudValue(new CloudError(5, 15, "out/a", "m")));
    CloudValueList* tail = new CloudValueList;
    tail->push_back(CloudValue("last"));
    list->push_back(CloudValue(tail));

    RecordingVisitor visitor;
    CloudValue(list).accept(visitor);
    // The inner map gives x before y although y was inserted first, and its entries appear between
    // "first" and the error, where the map stands in the list.
    EXPECT_EQ(visitor.seen, std::vector<std::string>({"first", "object obj", "int 2", "error out/a", "last"}));
}

TEST(CloudValue, AppendAndTypedAccessOfTheWrongAlternative) {
    EXPECT_EQ(CloudValueAppend("/nimbra/", CloudValue("Objects")), "/nimbra/Objects");
    EXPECT_EQ(CloudValueAppend("", CloudValue("")), "");

    // The text comes from Boost itself; matching it shows that the exception passes through
    // unchanged.
    const std::string bad_get_text = "boost::bad_get: failed value get using boost::get";
    for (const CloudValue& value : {CloudValue(), CloudValue(new CloudValueList)}) {
        try {
            CloudValueAppend("x", value);
            // Reached only when the call did not throw, which would otherwise let the test pass
            // unnoticed.
            ADD_FAILURE() << "no exception for alternative " << value.which();
        } catch (const boost::bad_get& failure) {
            EXPECT_EQ(failure.what(), bad_get_text);
        }
    }
    EXPECT_THROW(CloudValue("text").getList(), boost::bad_get);
    EXPECT_THROW(CloudValue(new CloudValueMap).getList(), boost::bad_get);
}

}  // namespace
