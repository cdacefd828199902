#ifndef CLOUD_FETCH_FETCH_TEST_SUPPORT_H
#define CLOUD_FETCH_FETCH_TEST_SUPPORT_H

// Shared pieces of the output tests: a test catalog whose text for N is
// "M<N>" followed by " %1" and " %2" as the message takes them, the locale
// that reads it, formatters over string streams and a recording sink.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cloud/client/cloud_object.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_output_json.h"
#include "cloud/fetch/output_stream.h"
#include "utils/locale/messages/res_writer.h"

namespace fetchtest {

// Messages and how many placeholders each takes.
inline ResMessages testMessages() {
    const unsigned none[] = {26098, 26102, 26103, 26104, 26105, 26106, 26107, 26112,
                             26113, 26126, 26127, 26128, 26129, 26130, 26131, 26148,
                             26079, 26080, 26081, 26082, 26083, 26115, 26116, 26117, 26118, 26119,
                             26121, 26124, 26400, 26692, 26696, 26699, 26700,
                             26086, 26087, 26089, 26090, 26091, 26092, 26093, 26094, 26095, 26096,
                             26097, 26099, 26120, 26303, 26304, 26704, 26402};
    const unsigned one[] = {26073, 26074, 26075, 26108, 26110, 26132, 26078, 26408, 26610,
                            26777, 26780, 7942, 7943, 7944, 7945, 7946, 26100, 26759};
    const unsigned numbered[] = {13990, 13993, 13994, 13998, 14000, 14001};
    const unsigned two[] = {26076, 26077, 26109, 26114};
    ResMessages messages;
    for (unsigned n : none) messages[n] = "M" + std::to_string(n);
    for (unsigned n : one) messages[n] = "M" + std::to_string(n) + " %1";
    for (unsigned n : numbered) messages[n] = "M" + std::to_string(n) + " %1!d!";
    for (unsigned n : two) messages[n] = "M" + std::to_string(n) + " %1 %2";
    messages[8643] = "charset=UTF-8;language=en";
    messages[5000] = "120";
    return messages;
}

// Writes the catalog under a fresh root, points ZQDIR there and makes the
// locale every test uses.
class CatalogEnvironment : public testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/fetchtestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/res").c_str(), 0755), 0);
        ASSERT_EQ(symlink(VX_BUILD_DIR "/" VX_LIBDIR, (root + "/" VX_LIBDIR).c_str()), 0);
        const uint8_t widths[4] = {8, 8, 0, 0};
        std::string bytes, error;
        ASSERT_TRUE(res_build(testMessages(), widths, &bytes, &error)) << error;
        std::ofstream(root + "/res/lgrsen12.res", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        setenv("ZQDIR", root.c_str(), 1);
        setenv("HOME", "", 1);
        unsetenv("ZQLANG");
        unsetenv("ZQCHARSET");
        unsetenv("VELTRIX12");
        locale.reset(new UTLocale());
    }
    void TearDown() override {
        locale.reset();
        EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }

    static std::unique_ptr<UTLocale> locale;
    std::string root;
};

inline std::unique_ptr<UTLocale> CatalogEnvironment::locale;

inline const testing::Environment* const catalogEnvironment =
    testing::AddGlobalTestEnvironment(new CatalogEnvironment());

// Logs texts and line ends into a shared log, and flushes as "<name>".
class RecordingSink : public OutputStream {
public:
    RecordingSink(const std::string& name, std::string* log) : name(name), log(log) {}
    OutputStream& operator<<(Manipulator) override {
        *log += "\n";
        return *this;
    }
    OutputStream& operator<<(const std::string& text) override {
        *log += text;
        return *this;
    }
    void flush() override { *log += "<" + name + ">"; }

    std::string name;
    std::string* log;
};

// A formatter over two string streams.
class OutputTest : public testing::Test {
protected:
    void make(CloudOutputMode mode = Normal, bool json = false) {
        OutputStreamPtr out(new OStreamOutputStream(&outText));
        OutputStreamPtr err(new OStreamOutputStream(&errText));
        output.reset(json ? new CloudOutputJSON(CatalogEnvironment::locale.get(), mode, out, err)
                          : new CloudOutput(CatalogEnvironment::locale.get(), mode, out, err));
    }
    void SetUp() override { make(); }
    // What reached the sinks once the formatter is gone.
    std::string finish() {
        output.reset();
        return outText.str();
    }

    std::ostringstream outText;
    std::ostringstream errText;
    std::unique_ptr<CloudOutput> output;
};

inline CloudObject* makeObject(int32_t type, const std::string& name, const std::string& id,
                               const std::string& summary = "") {
    CloudObject* object = new CloudObject();
    object->type = type;
    object->name = name;
    object->id = id;
    object->summary = summary;
    return object;
}

}  // namespace fetchtest

#endif
