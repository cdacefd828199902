/*
 * Checks the category mapping against tables written as plain numbers, so a changed enum value or
 * switch case shows up as a mismatch. The mapping is tried both through CloudErrorCategoryFor and
 * through the setters of CloudWSError, which must agree. The other tests cover the life of an
 * error object: construction without computing, recomputing on each setter, clearing, and copying.
 * They also pin the difference between the base class, whose phase setter leaves the category
 * alone, and the web service error, whose setter derives it again.
 */
#include "cloud/client/cloud_error.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The category table written out by hand: transport codes first, then statuses.
const std::map<int32_t, int32_t> TRANSPORT_CATEGORIES = {
    {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 5}, {7, 5}, {8, 2}, {9, 6}, {10, 7},
    {100, 8}, {101, 9}, {102, 10}, {103, 11},
};
// Statuses left out of this table are expected to give 0.
const std::map<int32_t, int32_t> STATUS_CATEGORIES = {
    {300, 13}, {301, 13}, {302, 13}, {303, 13}, {307, 13},
    {400, 5}, {401, 12}, {403, 12}, {404, 13}, {405, 2}, {406, 5}, {407, 12}, {408, 6}, {409, 5}, {410, 13},
    {411, 5}, {412, 5}, {413, 5}, {414, 5}, {415, 5}, {416, 5}, {417, 5},
    {501, 2}, {502, 2}, {503, 14}, {505, 5},
};

// Repeats the precedence rule with lookups: a transport code in the table wins, and any other,
// including 0, leaves the decision to the status.
int32_t expected_category(int32_t transport, int32_t status) {
    auto by_transport = TRANSPORT_CATEGORIES.find(transport);
    if (by_transport != TRANSPORT_CATEGORIES.end()) {
        return by_transport->second;
    }
    auto by_status = STATUS_CATEGORIES.find(status);
    return by_status == STATUS_CATEGORIES.end() ? 0 : by_status->second;
}

// Both ends are included: range(100, 103) gives four values. A first above last gives none.
std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> values;
    for (int32_t v = first; v <= last; ++v) {
        values.push_back(v);
    }
    return values;
}

// Keeps the order of the parts and any duplicates.
std::vector<int32_t> joined(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(CloudErrorCategory, MatchesTheTableForEveryTransportCodeAndStatus) {
    // 0, 11, 99 and 104 lie just outside the two runs of known codes, so they must fall through to
    // the status.
    const std::vector<int32_t> transports = joined({{0}, range(1, 10), {11, 99}, range(100, 103), {104}});
    // The ranges reach past the listed statuses, for example to 308 and 418, to catch a case that
    // takes in too much. With 18 transport codes and 38 statuses the loops try 684 pairs.
    const std::vector<int32_t> statuses =
        joined({{100, 200, 204}, range(300, 308), range(400, 418), range(500, 505), {599}});
    for (int32_t transport : transports) {
        for (int32_t status : statuses) {
            EXPECT_EQ(CloudErrorCategoryFor(transport, status), expected_category(transport, status))
                << "transport " << transport << ", status " << status;
            // The status is set first, so the category it yields must give way once a known
            // transport code follows.
            CloudWSError error(CLOUD_PHASE_READ_HEAD, 0, 200);
            error.setHTTPStatus(status);
            error.setTransportCode(transport);
            EXPECT_EQ(error.category(), expected_category(transport, status))
                << "transport " << transport << ", status " << status;
        }
    }
}

// Without a status to fall back on, the unknown code 11 gives 0, just as success does.
TEST(CloudErrorCategory, TransportColumnAlone) {
    EXPECT_EQ(CloudTransportCategory(0), 0);
    EXPECT_EQ(CloudTransportCategory(6), 5);
    EXPECT_EQ(CloudTransportCategory(9), 6);
    EXPECT_EQ(CloudTransportCategory(10), 7);
    EXPECT_EQ(CloudTransportCategory(11), 0);
    EXPECT_EQ(CloudTransportCategory(103), 11);
}

TEST(CloudWSError, LatestCodeDecides) {
    CloudWSError error(CLOUD_PHASE_READ_HEAD, 0, 200);
    error.setHTTPStatus(404);
    EXPECT_EQ(error.category(), CLOUD_ERR_NOT_FOUND);
    error.setTransportCode(9);
    EXPECT_EQ(error.category(), CLOUD_ERR_TIMED_OUT);
    // Setting the code back to 0 brings the stored 404 into effect again, which shows that the
    // timeout replaced the category but not the status.
    error.setTransportCode(0);
    EXPECT_EQ(error.category(), CLOUD_ERR_NOT_FOUND);
}

TEST(CloudWSError, FreshErrorHoldsNoError) {
    CloudWSError error(CLOUD_PHASE_PREPARE, 0, 200);
    EXPECT_EQ(error.category(), 0);
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(error.phase(), CLOUD_PHASE_PREPARE);
    EXPECT_EQ(error.transportCode(), 0);
    EXPECT_EQ(error.httpStatus(), 200);
    EXPECT_EQ(error.request(), "");
    EXPECT_EQ(error.message(), "");
}

// Transport code 5 is stored but counts only once computeCategory() is called, when it becomes
// category 4.
TEST(CloudWSError, ConstructorStoresCodesWithoutComputing) {
    CloudWSError error(CLOUD_PHASE_SEND, 5, 200);
    EXPECT_FALSE(error.hasError());
    error.computeCategory();
    EXPECT_EQ(error.category(), CLOUD_ERR_SOCKET);
}

TEST(CloudWSError, ClearKeepsThePhaseAndResetsTheCodes) {
    CloudWSError error(CLOUD_PHASE_SEND, 0, 200);
    error.setRequest("Objects");
    error.setMessage("broken");
    // Both codes are made failures, so that clear() has to reset each of them; a leftover one
    // would return as an error at the next recomputation.
    error.setHTTPStatus(503);
    error.setTransportCode(5);
    error.clear();
    EXPECT_EQ(error.phase(), CLOUD_PHASE_SEND);
    EXPECT_EQ(error.transportCode(), 0);
    EXPECT_EQ(error.httpStatus(), 200);
    EXPECT_EQ(error.category(), 0);
    EXPECT_EQ(error.request(), "");
    EXPECT_EQ(error.message(), "");
}

// The 401 given to the constructor has no effect until the first setPhase(). The second one
// recomputes from the same codes and so arrives at the same category.
TEST(CloudWSError, SetPhaseRecomputesTheCategory) {
    CloudWSError error(CLOUD_PHASE_PREPARE, 0, 401);
    EXPECT_EQ(error.category(), 0);
    error.setPhase(CLOUD_PHASE_READ_HEAD);
    EXPECT_EQ(error.category(), CLOUD_ERR_NOT_AUTHORISED);
    error.setPhase(CLOUD_PHASE_PARSE);
    EXPECT_EQ(error.category(), CLOUD_ERR_NOT_AUTHORISED);
    EXPECT_EQ(error.phase(), CLOUD_PHASE_PARSE);
}

// The counterpart of the test above: a plain CloudError has no codes to derive from, so its given
// category must survive a phase change, here made through a base reference.
TEST(CloudError, SetPhaseChangesOnlyThePhase) {
    CloudError error(CLOUD_PHASE_WRITE_FILE, CLOUD_ERR_FILE, "out/a.txt", "No space left on device");
    CloudError& through_base = error;
    through_base.setPhase(CLOUD_PHASE_CLOSE);
    EXPECT_EQ(error.phase(), CLOUD_PHASE_CLOSE);
    EXPECT_EQ(error.category(), CLOUD_ERR_FILE);
    EXPECT_EQ(error.request(), "out/a.txt");
    EXPECT_EQ(error.message(), "No space left on device");
    EXPECT_TRUE(error.hasError());
    error.clear();
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(error.phase(), CLOUD_PHASE_CLOSE);
}

TEST(CloudWSError, CopyForResultsKeepsAllSixFields) {
    CloudWSError state(CLOUD_PHASE_PREPARE, 0, 200);
    state.setPhase(CLOUD_PHASE_READ_HEAD);
    state.setRequest("Objects?$filter=x");
    state.setMessage("gone");
    state.setHTTPStatus(410);
    // Outranks status 410, so the expected category is 10 and not 13.
    state.setTransportCode(102);
    // Held by a base pointer, and the original is cleared before the checks. The dynamic_cast
    // proves that the copy kept its derived type, and its values that it shares no state with the
    // original.
    CloudError* copy = new CloudWSError(state);
    state.clear();
    CloudWSError* ws = dynamic_cast<CloudWSError*>(copy);
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->phase(), CLOUD_PHASE_READ_HEAD);
    EXPECT_EQ(ws->category(), CLOUD_ERR_TLS_HANDSHAKE);
    EXPECT_EQ(ws->request(), "Objects?$filter=x");
    EXPECT_EQ(ws->message(), "gone");
    EXPECT_EQ(ws->transportCode(), 102);
    EXPECT_EQ(ws->httpStatus(), 410);
    // Deleting through the base pointer relies on the virtual destructor of CloudError.
    delete copy;
}

}  // namespace
