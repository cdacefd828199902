/*
 * Runs literal documents through CloudParseBody and unpacks the resulting CloudValue for
 * assertions. The XML library must be initialised before the first XML parse, which the
 * environment does in SetUp once a test program registers it. The macros expand to adjacent string
 * literals, so a test can append its own elements to an entry whose namespaces are already bound.
 */
#ifndef CLOUD_TEST_SUPPORT_H
#define CLOUD_TEST_SUPPORT_H
// Helpers of the cloud parser tests.

#include <string>

#include <boost/variant/get.hpp>
#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_parse.h"
#include "cloud/client/tools/cloud_json.h"
#include "utils/ut_stream.h"

// Initialises the XML library once for the test program.
class XMLLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
};

inline CloudValue parseText(const std::string& document, const std::string& contentType = "application/xml") {
    UTBufIStream body(document.data(), uint32_t(document.size()));
    return CloudParseBody(nullptr, &body, contentType);
}

// Throws boost::bad_get unless value holds an object. The reference stays good only while
// something still shares the payload.
inline CloudObject& objectOf(const CloudValue& value) {
    return *boost::get<boost::shared_ptr<CloudObject>>(value);
}

inline std::string textOf(const CloudValue& value) {
    return boost::get<std::string>(value);
}

#define ATOM_NS "http://www.w3.org/2005/Atom"
#define DATA_NS "http://schemas.microsoft.com/ado/2007/08/dataservices"
#define META_NS "http://schemas.microsoft.com/ado/2007/08/dataservices/metadata"
#define ENTRY_OPEN "<entry xmlns='" ATOM_NS "' xmlns:d='" DATA_NS "' xmlns:m='" META_NS "'>"

#endif
