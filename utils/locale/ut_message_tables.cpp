// Message numbers of conversion errors, error kinds and SQLCODEs.
#include "utils/locale/ut_message_catalog.h"

namespace {

// Turns error numbers into message numbers from two constant tables and a switch, keeping no state
// between calls. A SQLCODE goes through find_sqlcode, and the row found supplies its message,
// category and alt_code. sqlcode_message_id joins the two tables: a code without a message of its
// own is looked up again as an error kind, so 5 gives 5026 and -29967 gives 5039. Unknown input
// ends in a fallback value rather than a failure.
struct KindRow {
    int kind;
    unsigned message;
};

const KindRow ERROR_KINDS[] = {
    {0, 5017},   {2, 5031},  {5, 5026},  {7, 5018},  {8, 5032},  {9, 5020},  {11, 18086},
    {12, 5033},  {13, 5019}, {16, 5021}, {17, 5024}, {18, 5038}, {19, 5030}, {20, 5035},
    {21, 5027},  {22, 5025}, {23, 5029}, {24, 5028}, {28, 5034}, {30, 5037}, {33, 5023},
    {34, 5036},  {35, 5022}, {36, 18185},
};
// Answers kinds absent from ERROR_KINDS, such as 1 or 3, and so also a SQLCODE for which neither
// table has a message.
constexpr unsigned OTHER_KIND_MESSAGE = 5039;

// Marks a row whose code is known but has no message: sqlcode_message reports 0 for it, while its
// category and alt_code still hold.
constexpr unsigned NO_OWN_MESSAGE = 5096;
// Lies outside the categories used in the rows, so a caller can tell an unknown code from a known
// one.
constexpr int UNKNOWN_CATEGORY = 10;
// Many rows hold this value too, so unlike the category it does not show that a code is unknown.
constexpr int UNKNOWN_ALT_CODE = 1052;

struct SqlcodeRow {
    int32_t code;
    uint32_t message;
    int32_t category;
    int32_t alt_code;
};

// Row 0 answers the code 0; the others are searched from the second on, up
// to the end row -30001, which matches nothing.
const SqlcodeRow SQLCODES[] = {
    {0, 5309, 9, 0},
    {-30000, 5306, 1, 502},    {-29999, 5328, 1, 1041},   {-29998, 5312, 1, 501},
    {-29997, 5300, 1, 500},    {-29996, 5307, 1, 1052},   {-29995, 5311, 2, 1052},
    {-29994, 5313, 1, 1052},   {-29993, 8823, 5, 571},    {-29992, 8824, 5, 494},
    {-29991, 5298, 2, 489},    {-29990, 5304, 2, 496},    {-29989, 5301, 2, 499},
    {-29988, 5295, 2, 490},    {-29987, 5296, 2, 493},    {-29986, 5297, 2, 491},
    {-29985, 5091, 2, 492},    {-29984, 5329, 2, 492},    {-29983, 14511, 1, 1052},
    {-29982, 14512, 1, 1052},  {-29981, 5302, 3, 498},    {-29980, 5303, 4, 497},
    {-29979, 5363, 0, 815},    {-29978, 5364, 0, 814},    {-29977, 7823, 0, 1052},
    {-29976, 7824, 0, 760},    {-29975, 9800, 1, 674},    {-29974, 9311, 1, 650},
    {-29973, 9312, 1, 650},    {-29972, 9313, 0, 495},    {-29971, 13972, 6, 1052},
    {-29970, 14909, 0, 1052},  {-29969, 10081, 0, 1052},  {-29968, 9333, 0, 1052},
    {-29967, 5096, 9, 1052},   {-29966, 2031, 1, 1027},   {-29965, 5096, 9, 1024},
    {-29964, 5096, 9, 1052},   {-29963, 5096, 9, 1052},   {-29962, 5096, 9, 1052},
    {-29961, 2463, 0, 1047},   {-29960, 5096, 9, 1052},   {-29959, 5096, 9, 1052},
    {-29958, 5096, 9, 1052},   {-29957, 5096, 9, 1052},   {-29956, 5096, 9, 1052},
    {-29955, 2638, 1, 533},    {-29954, 14938, 1, 452},   {-29953, 15020, 1, 1052},
    {-29952, 15115, 1, 440},   {-29951, 17347, 1, 626},   {-29950, 17394, 1, 393},
    {-29949, 17739, 1, 377},   {-29948, 17740, 1, 376},   {-29947, 17900, 0, 339},
    {-29946, 18004, 1, 1052},  {-29945, 18218, 1, 1052},  {-29944, 25099, 8, 1052},
    {-29943, 18476, 0, 1052},  {-30001, 5096, 9, 0},
};
constexpr size_t SQLCODE_ROWS = sizeof SQLCODES / sizeof SQLCODES[0];

const SqlcodeRow* find_sqlcode(int code) {
    if (code == 0) return &SQLCODES[0];
    // Stopping before the last row keeps -30001 itself unknown: it gets category 10, not the 9 of
    // the end row.
    for (size_t i = 1; i + 1 < SQLCODE_ROWS; ++i)
        if (SQLCODES[i].code == code) return &SQLCODES[i];
    return nullptr;
}
}

unsigned UTMessageCatalog::conversion_error_message(int code) {
    switch (code) {
    case 1: return 13990;
    case 2: return 13993;
    case 5: return 13994;
    case 6: return 13998;
    case 7: return 14000;
    default: return 14001;
    }
}

unsigned UTMessageCatalog::error_kind_message(int kind) {
    for (const KindRow& row : ERROR_KINDS)
        if (row.kind == kind) return row.message;
    return OTHER_KIND_MESSAGE;
}

int UTMessageCatalog::sqlcode_message(int code, unsigned* number) {
    const SqlcodeRow* row = find_sqlcode(code);
    bool own = row != nullptr && row->message != NO_OWN_MESSAGE;
    // Written on both outcomes, so a caller may pass an unset variable; a null number just asks
    // whether the code has a message.
    if (number != nullptr) *number = own ? row->message : 0;
    return own ? 1 : 0;
}

unsigned UTMessageCatalog::sqlcode_message_id(int code) {
    unsigned number;
    // Code 0 has a row with message 5309, so it does not reach kind 0 and its 5017 here.
    return sqlcode_message(code, &number) ? number : error_kind_message(code);
}

int UTMessageCatalog::sqlcode_category(int code) {
    const SqlcodeRow* row = find_sqlcode(code);
    return row != nullptr ? row->category : UNKNOWN_CATEGORY;
}

int UTMessageCatalog::sqlcode_alt_code(int code) {
    const SqlcodeRow* row = find_sqlcode(code);
    return row != nullptr ? row->alt_code : UNKNOWN_ALT_CODE;
}
