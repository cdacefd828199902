// A bare SAX pass over a file with the cloud client's reader settings and an
// empty handler; the baseline of xml-bench.sh.

#include <cstdio>
#include <cstring>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include "cloud/client/cloud_parse.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: xmlsax-bench FILE\n", stderr);
        return 2;
    }
    xercesc::XMLPlatformUtils::Initialize();
    int status = 0;
    try {
        xercesc::DefaultHandler handler;
        CloudXMLReader reader;
        reader->setContentHandler(&handler);
        reader->setErrorHandler(&handler);
        xercesc::TranscodeFromStr path(reinterpret_cast<const XMLByte*>(argv[1]), strlen(argv[1]), "UTF8");
        xercesc::LocalFileInputSource source(path.str());
        reader->parse(source);
    } catch (...) {
        fputs("xmlsax-bench: parse failed\n", stderr);
        status = 1;
    }
    return status;
}
