// Paths and argument lists of the host enrolment.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "cloud/fetch/fetch_test_dir.h"
#include "cloud/fetch/cloud_enrol.h"

namespace {

// Every value set here is different, so two swapped fields change the expected text of a test. The
// run-as user, data directory and address list are not set; tests that need them set them on their
// own copy.
CloudInstallDescription sample() {
    CloudInstallDescription d;
    d.host_name = "h1";
    d.cloud_name = "c";
    d.tcp_port = "1";
    d.http_port = "2";
    d.https_port = "3";
    d.version_label = "17.0";
    d.software_version = "17.0.1";
    d.cloud_id = "9";
    d.install_dir = "/inst";
    d.tcp_range = "10-11";
    d.http_range = "20-21";
    d.https_range = "30-31";
    d.staging_id = "S1";
    return d;
}

// Puts one space between arguments, so a space inside an argument looks like a separator. Tests
// that depend on where an argument ends also check the size of the list or single elements.
std::string joined(const CloudArguments& arguments) {
    std::string text;
    for (const std::string& a : arguments) text += (text.empty() ? "" : " ") + a;
    return text;
}

TEST(EnrolPaths, SoftwareDirectory) {
    CloudInstallDescription d = sample();
    EXPECT_EQ(CloudSoftwareDirectory(d, "", true), "/inst/zq-linux64-x64-17.0-17.0.1/bin64");
    EXPECT_EQ(CloudSoftwareDirectory(d, "", false), "/inst/zq-linux32-x86-17.0-17.0.1/bin32");
    EXPECT_EQ(CloudSoftwareDirectory(d, "x1", true), "/inst/zq-linux64-x64-17.0-17.0.1_x1/bin64");
    // A trailing slash on the install directory must not be doubled in the result.
    d.install_dir = "/inst/";
    EXPECT_EQ(CloudSoftwareDirectory(d, "", true), "/inst/zq-linux64-x64-17.0-17.0.1/bin64");
    // Without an install directory the path falls back to one below /opt/halcyon100.
    d.install_dir.clear();
    std::string directory = CloudSoftwareDirectory(d, "", true);
    EXPECT_EQ(directory, "/opt/halcyon100/zq-linux64-x64-17.0-17.0.1/bin64");
    // The program path continues the last component: ".../bin64" plus "s/nimbrainit" gives
    // ".../bin64s/nimbrainit".
    EXPECT_EQ(CloudInitProgram(directory), directory + "s/nimbrainit");
    EXPECT_EQ(CloudAgentProgram(directory), directory + "s/nimbraagent");
    // A build with 8-byte pointers can only run on a 64-bit system, so the answer must be true
    // there. With other pointer sizes either answer passes.
    EXPECT_TRUE(sizeof(void*) != 8 || CloudIs64Bit());
}

TEST(EnrolArguments, InitProgram) {
    CloudInstallDescription d = sample();
    // The part that is the same in all the cases; options that depend on a case stand before or
    // after it.
    const std::string common = "-noprompt -join -primary c -tcpport 1 -httpport 2 -httpsport 3";
    struct Case {
        bool verbose, service;
        const char* dataRoot;
        const char* identity;
        const char* runAs;
        const char* cloudId;
        std::string expected;
    } cases[] = {
        {false, false, "/d", "/i.pem", "", "9", "-q -noservice " + common + " -identityfile /i.pem -data /d -swdir /sw -cloudid 9"},
        {true, true, "/d", "", "", "9", common + " -data /d -swdir /sw -cloudid 9"},
        {false, true, "", "/i.pem", "", "9", "-q " + common + " -swdir /sw -cloudid 9"},
        {false, true, "/d", "", "svc", "", "-q " + common + " -data /d -swdir /sw -runas svc"},
    };
    // Verbose drops "-q", a service run drops "-noservice", and an empty data root, identity, user
    // or cloud id drops its option together with its value.
    for (const Case& c : cases) {
        d.run_as_user = c.runAs;
        d.cloud_id = c.cloudId;
        EXPECT_EQ(joined(CloudInitArguments(d, c.verbose, c.service, c.dataRoot, c.identity, "/sw")), c.expected);
    }
    // The description still carries the last case's user "svc" and its empty cloud id; neither may
    // affect the port check.
    EXPECT_EQ(joined(CloudPortCheckArguments(d)),
              "-q -verify-port-range -tcprange 10-11 -httprange 20-21 -httpsrange 30-31");
}

TEST(EnrolArguments, Installer) {
    CloudInstallDescription d = sample();
    EXPECT_EQ(joined(CloudSetupArguments(d)), "-ss -cloud-noconfig -cloud-secondary -cloud-name c -d /inst");
    // An empty install directory removes "-d", while the data directory and the user now add their
    // own options.
    d.install_dir.clear();
    d.data_dir = "/data";
    d.run_as_user = "svc";
    EXPECT_EQ(joined(CloudSetupArguments(d)),
              "-ss -cloud-noconfig -cloud-secondary -cloud-name c -cloud-data /data -cloud-runas svc");
}

TEST(EnrolArguments, Tasks) {
    CloudInstallDescription d = sample();
    d.address_list = "10.0.0.1";
    // While the description names a host, the local address passed in and the address list are
    // both left out.
    EXPECT_EQ(joined(CloudVerifyAddHostArguments(d, "host", "192.0.2.1")), "-internal VerifyAddHost 9 host S1");
    EXPECT_EQ(joined(CloudAlterHostArguments(d, "host")), "AlterHost host 10-11 20-21 30-31 1 10.0.0.1");
    EXPECT_EQ(joined(CloudCreateHostArguments(d, "host")), "-internal CreateHost 9 host");
    // Without a host name the verify task gains the local address followed by the address list,
    // and AlterHost ends after the three port ranges.
    d.host_name.clear();
    EXPECT_EQ(joined(CloudVerifyAddHostArguments(d, "host", "192.0.2.1")),
              "-internal VerifyAddHost 9 host S1 192.0.2.1 10.0.0.1");
    EXPECT_EQ(joined(CloudAlterHostArguments(d, "host")), "AlterHost host 10-11 20-21 30-31");

    CloudMachineFacts machine;
    machine.cpuArch = "X86_64";
    machine.osRelease = "Linux 6";
    machine.osReleaseMachine = "Linux 6 x86_64";
    machine.onlineProcessors = 8;
    machine.processorPackages = 1;
    CloudArguments version = CloudAddSoftwareVersionArguments(d, "host", "", machine);
    // "Linux 6" and "Linux 6 x86_64" are one argument each, so the 17 words of the joined text are
    // 14 arguments. The assertion also stops the test before a shorter list is indexed.
    ASSERT_EQ(version.size(), 14u);
    EXPECT_EQ(joined(version), "-internal AddSoftwareVersion host Linux 64 17.0.1 No X86_64 X86_64 UNIX Linux 6 "
                               "Linux 6 x86_64 8 1");
    machine.is64 = false;
    machine.cpuArch = "X86";
    version = CloudAddSoftwareVersionArguments(d, "host", "x1", machine);
    // An annotation adds one argument at the end, so the positions checked before it stay the
    // same.
    ASSERT_EQ(version.size(), 15u);
    EXPECT_EQ(version[4], "32");
    EXPECT_EQ(version[8], "X86");
    EXPECT_EQ(version.back(), "annotation=x1");
}

TEST(EnrolPaths, StagingRequestEscapes) {
    // The slash inside the file name is escaped with lower-case hex digits, so it cannot split the
    // request path.
    EXPECT_EQ(CloudStagingRequestPath("S1", "certs/host.pem"), "/nimbra/StagingDirectories(S1)/filename(certs%2fhost.pem)");
    // A multi-byte character is escaped byte by byte: the two bytes c3 a9 become "%c3%a9".
    EXPECT_EQ(CloudStagingRequestPath("a b", "x%y?#[]\\\xc3\xa9"),
              "/nimbra/StagingDirectories(a%20b)/filename(x%25y%3f%23%5b%5d%5c%c3%a9)");
    // These punctuation characters pass unescaped, including parentheses inside the name.
    EXPECT_EQ(CloudStagingRequestPath("S", "-._~!$&'()*+,;=:@"), "/nimbra/StagingDirectories(S)/filename(-._~!$&'()*+,;=:@)");
}

TEST(EnrolPaths, Annotation) {
    fetchtest::ScratchDir scratch;
    const std::string& dir = scratch.path;
    ASSERT_FALSE(dir.empty());
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {" x1 \n", "x1"},
        {"   \n", ""},
        {std::string(40, 'a') + "\n", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"first\nsecond\n", "first"},
    };
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is read. Opening it also truncates the text of the previous case.
        std::ofstream(dir + "/annotated.txt") << c.text;
        EXPECT_EQ(CloudReadAnnotation(dir + "/annotated.txt"), c.expected) << c.text;
    }
    EXPECT_EQ(CloudReadAnnotation(dir + "/missing.txt"), "");
    // The target still holds "first" from the last case, so the empty answer below can only come
    // from refusing the link itself.
    ASSERT_EQ(symlink((dir + "/annotated.txt").c_str(), (dir + "/link.txt").c_str()), 0);
    EXPECT_EQ(CloudReadAnnotation(dir + "/link.txt"), "");

    // Only a slash or a whole name of "." or ".." is refused; dots within a longer name, as in
    // "..." or "a.b", are accepted.
    for (const char* unsafe : {"a/b", ".", ".."}) EXPECT_TRUE(CloudUnsafeAnnotation(unsafe)) << unsafe;
    for (const char* safe : {"", "x1", "...", "a.b"}) EXPECT_FALSE(CloudUnsafeAnnotation(safe)) << safe;
}

}  // namespace
