/*
 * Runs documents through CloudParseBody and checks the value that comes back, for well-formed
 * entries and error documents as well as cut, malformed and oversized input. Many cases go through
 * parseText and then take the result apart with objectOf, textOf and xmlErrorOf. Comparisons of
 * validation settings build a CloudXMLReader by hand, and the last cases drive BinUTIStream over
 * small streams. The XML library is set up by a global test environment, on which the cases that
 * construct a reader or a library exception directly depend.
 */
#include "cloud/client/cloud_parse.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "cloud/client/cloud_content_handler.h"
#include "cloud/client/cloud_test_support.h"
#include "cloud/client/cloud_xml_bounds.h"
#include "cloud/client/cloud_xml_error.h"
#include "utils/ut_test_dir.h"

namespace {

::testing::Environment* const xmlLibrary = ::testing::AddGlobalTestEnvironment(new XMLLibraryEnvironment);

const std::string SMALL_ENTRY = ENTRY_OPEN "<id>e1</id><title>one</title></entry>";

// The reference stays valid while value holds the error. A value that is no error throws from
// boost::get, and an error of another class throws the same boost::bad_get, so a wrong result
// fails the test instead of crashing it.
CloudXMLError& xmlErrorOf(const CloudValue& value) {
    CloudXMLError* error =
        dynamic_cast<CloudXMLError*>(boost::get<boost::shared_ptr<CloudError>>(value).get());
    if (error == nullptr) {
        throw boost::bad_get();
    }
    return *error;
}

TEST(CloudParseBody, ParsesOnlyTheXMLContentTypes) {
    for (const char* type : {"application/xml", "application/atom+xml;type=entry", "application/atomsvc+xml",
                             "text/xml; charset=utf-8", "application/xhtml+xml"}) {
        EXPECT_TRUE(parseText(SMALL_ENTRY, type).isObject()) << type;
    }
    // The match is case-sensitive and starts at the first character, so a capital letter or a
    // leading space is enough to turn a type away.
    for (const char* type : {"Application/XML", "application/json", "", "text/html", " application/xml"}) {
        UTBufIStream body(SMALL_ENTRY.data(), uint32_t(SMALL_ENTRY.size()));
        CloudValue result = CloudParseBody(nullptr, &body, type);
        EXPECT_TRUE(result.isInt() && boost::get<int32_t>(result) == 0) << type;
        EXPECT_EQ(body.cur, reinterpret_cast<const uint8_t*>(SMALL_ENTRY.data())) << type;
    }
}

// The bodies fail in different ways: no content, no markup, an unsupported XML version, and the
// byte C3, which opens a two-byte UTF-8 sequence, followed by 28, which cannot continue it.
TEST(CloudParseBody, BodiesThatAreNoXMLGiveAnXMLError) {
    for (const std::string& body : {std::string(), std::string("not xml"), std::string("<?xml version='9'?><a/>"),
                                    std::string(ENTRY_OPEN "<title>\xC3\x28</title></entry>")}) {
        CloudValue result = parseText(body);
        ASSERT_TRUE(result.isError()) << body;
        CloudXMLError& error = xmlErrorOf(result);
        EXPECT_EQ(error.phase(), 0);
        EXPECT_EQ(error.category(), 0);
        EXPECT_FALSE(error.hasError());
        EXPECT_EQ(error.kind(), "fatal error");
        EXPECT_EQ(error.errorText().rfind("XMLError fatal error: ", 0), 0u) << error.errorText();
        EXPECT_GT(error.errorText().size(), strlen("XMLError fatal error: "));
    }
}

TEST(CloudParseBody, TrailingTextGivesTheDocumentAndTheError) {
    CloudValue result = parseText(SMALL_ENTRY + "stray");
    ASSERT_TRUE(result.isList());
    ASSERT_EQ(result.getList().size(), 2u);
    // The entry was complete at its end tag, so the stray text cannot undo it; the error stands
    // beside the entry instead of among its errors.
    EXPECT_EQ(objectOf(result.getList()[0]).id, "e1");
    EXPECT_TRUE(objectOf(result.getList()[0]).errors.empty());
    EXPECT_NO_THROW(xmlErrorOf(result.getList()[1]));
}

// Neither the entry nor the feed reaches its end tag, so the root's value is never complete and
// the partial feed is not handed out.
TEST(CloudParseBody, ACutDocumentGivesZero) {
    CloudValue result = parseText("<feed xmlns='" ATOM_NS "'><title>t</title><entry><id>e1</id>");
    ASSERT_TRUE(result.isInt());
    EXPECT_EQ(boost::get<int32_t>(result), 0);
}

TEST(CloudParseBody, AHandlerTypeErrorEndsTheParseQuietly) {
    // A title needs an object; an id outside any object too.
    EXPECT_TRUE(parseText("<title xmlns='" ATOM_NS "'>t</title>").isInt());
    // The first entry is complete when the second id finds no object to write to, so the value
    // built up to then survives the exception.
    CloudValue result = parseText("<x xmlns='urn:other'><entry xmlns='" ATOM_NS "'><id>a</id></entry>"
                                  "<id xmlns='" ATOM_NS "'>b</id></x>");
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(objectOf(result).id, "a");
}

TEST(CloudParseBody, ValidityErrorsChangeNothing) {
    // The grammar allows an id alone in the entry, so the title, bogus and content elements break
    // it.
    const std::string document = "<!DOCTYPE entry [<!ELEMENT entry (id)>]>" ENTRY_OPEN
                                 "<id>e1</id><title>t</title><bogus/>"
                                 "<content><m:properties><d:p>v</d:p></m:properties></content></entry>";
    CloudValue validated = parseText(document);

    CloudValue plain;
    {
        CloudObjectContentHandler handler(&plain);
        CloudXMLReader reader;
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
        reader->setContentHandler(&handler);
        reader->setErrorHandler(&handler);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(), u"doc");
        reader->parse(source);
    }
    ASSERT_TRUE(validated.isObject());
    EXPECT_EQ(CloudValueToJSON(validated), CloudValueToJSON(plain));
}

// The value of a document read by the reader with its features changed by
// configure. The bounded memory frees what the library loses of an external
// subset.
std::string jsonWith(const std::string& document, void (*configure)(xercesc::SAX2XMLReader*)) {
    // result comes first because the handler writes into it, and memory outlives the reader that
    // allocates through it. The handler is attached without CloudXMLBoundedHandler.
    CloudValue result;
    CloudObjectContentHandler handler(&result);
    CloudXMLBudget budget;
    CloudXMLBoundedMemory memory(&budget);
    CloudXMLReader reader(&memory);
    configure(reader.get());
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(), u"doc");
    try {
        reader->parse(source);
    } catch (...) {
    }
    return CloudValueToJSON(result);
}

TEST(CloudParseBody, ValidatingOnlyDocumentsWithAGrammarChangesNoValue) {
    // The documents give validation something to act on: an element without a grammar, whitespace
    // between the children of an element-only entry, attribute defaults that fill in an empty
    // link, and xsi attributes.
    std::vector<std::string> documents = {
        ENTRY_OPEN "<id>e1</id><title>t</title><bogus/></entry>",
        "<!DOCTYPE entry [<!ELEMENT entry (id,title)>]>" ENTRY_OPEN "\n  <id>e1</id>\n  <title>t</title>\n</entry>",
        "<!DOCTYPE entry [<!ATTLIST link rel CDATA 'self' href CDATA 'x'>]>" ENTRY_OPEN
        "<id>e1</id><link/><content><m:properties><d:p m:null='true'/></m:properties></content></entry>",
        ENTRY_OPEN "<id xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='true'>e1</id>"
        "<content xsi:type='bogus' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'/></entry>",
    };
    for (const auto& entry : std::filesystem::directory_iterator(CLOUD_TESTDATA_DIR)) {
        if (entry.path().extension() == ".xml") {
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            documents.push_back(bytes.str());
        }
    }
    // Four documents are built in, so this asks for at least seven files and fails when the data
    // directory is empty, where the comparison would cover little.
    ASSERT_GT(documents.size(), 10u);
    for (const std::string& document : documents) {
        std::string dynamic = jsonWith(document, [](xercesc::SAX2XMLReader*) {});
        // Without the dynamic feature the reader also validates documents that bring no grammar.
        std::string always = jsonWith(document, [](xercesc::SAX2XMLReader* reader) {
            reader->setFeature(xercesc::XMLUni::fgXercesDynamic, false);
        });
        EXPECT_EQ(dynamic, always) << document;
    }
}

// A character reference can make the reader report one text in several pieces. messageRule has to
// find the first newline across them, wherever the pieces begin and end.
TEST(CloudParseBody, SplitTextEventsAreJoinedByTheRules) {
    struct Case {
        const char* message;
        const char* name;
        const char* summary;
    } cases[] = {
        {"one&#10;two", "one", "two"},
        {"o&#110;e&#10;two", "one", "two"},
        {"one&#10;", "one", "\n"},
        {"one&#10;two&#10;three", "one", "two\nthree"},
        {"single", "single", ""},
    };
    for (const Case& c : cases) {
        CloudValue result = parseText(std::string("<error xmlns='" META_NS "'><code>-1</code><message>") +
                                      c.message + "</message></error>");
        ASSERT_TRUE(result.isObject()) << c.message;
        EXPECT_EQ(objectOf(result).name, c.name) << c.message;
        // A message that ends in its newline keeps "\n" as the summary: messageRule stores it to
        // remember that the first line is over, and erases it when more text arrives.
        EXPECT_EQ(objectOf(result).summary, c.summary) << c.message;
    }

    // zqcdbCharacters assigns the term instead of appending, so the last piece wins: "ab" is
    // replaced by "cd".
    CloudValue summary = parseText("<runningsummary><element><term>ab&#99;d</term></element></runningsummary>");
    ASSERT_TRUE(summary.isObject());
    EXPECT_EQ(objectOf(objectOf(summary).entries.at(0)).name, "cd");

    CloudValue entry = parseText(ENTRY_OPEN "<content><m:properties><d:outargs><outargs><a name='k'>x&#121;z</a>"
                                 "</outargs></d:outargs></m:properties></content></entry>");
    ASSERT_TRUE(entry.isObject());
    CloudValue outargs = objectOf(entry).properties.at("outargs");
    ASSERT_TRUE(outargs.isMap());
    EXPECT_EQ(textOf(boost::get<boost::shared_ptr<CloudValueMap>>(outargs)->at("k")), "xyz");
}

TEST(CloudParseBody, ElementsWithoutNamespaceOrInTheSchemaGoToTheSchemaHandler) {
    const std::string poll = "<poll since_token='s' max_wait='5'><uri reason='r'>T1</uri></poll>";
    std::string saved = CloudSchemaNamespace();
    // Two settings and three documents make six runs. With a schema namespace set, the three
    // documents are routed; with the empty setting the one without a namespace is, and the other
    // two give no object.
    for (const char* setting : {"urn:nimbra:test-schema", ""}) {
        CloudSetSchemaNamespace(setting);
        for (const std::string& uri : {std::string(), std::string(" xmlns='urn:nimbra:test-schema'"),
                                       std::string(" xmlns='URN:NIMBRA:TEST-SCHEMA'")}) {
            CloudValue result = parseText("<poll" + uri + poll.substr(5));
            bool routed = uri.empty() || *setting != '\0';
            ASSERT_EQ(result.isObject(), routed) << setting << uri;
            if (routed) {
                EXPECT_EQ(objectOf(result).type, CLOUD_OBJECT_POLL);
                EXPECT_EQ(objectOf(result).updated, "s");
                EXPECT_EQ(objectOf(objectOf(result).entries.at(0)).id, "T1");
            }
        }
    }
    CloudSetSchemaNamespace(saved);
}

TEST(CloudParseBody, NamespacesAndNamesIgnoreCase) {
    CloudValue result = parseText("<ENTRY xmlns='HTTP://WWW.W3.ORG/2005/atom'><Id>e1</Id><TITLE>t</TITLE>"
                                  "<Category term='Nimbra.CloudHost' label='Host'/></ENTRY>");
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(objectOf(result).id, "e1");
    EXPECT_EQ(objectOf(result).name, "t");
    // The term, unlike the element names, is matched exactly; it sits at position 10, hence 8 +
    // 10.
    EXPECT_EQ(objectOf(result).type, 18);
}

// Text directly inside the foreign element is dropped and its id ignored, but the title nested in
// it is in the entry's default namespace and still names the entry.
TEST(CloudParseBody, AnUnknownNamespaceIsPassedOverWithItsText) {
    CloudValue result = parseText(ENTRY_OPEN "<id>e1</id><summary>s</summary>"
                                  "<x:wrap xmlns:x='urn:other'>dropped<x:id>no</x:id><title>inner</title></x:wrap>"
                                  "</entry>");
    ASSERT_TRUE(result.isObject());
    CloudObject& entry = objectOf(result);
    EXPECT_EQ(entry.id, "e1");
    EXPECT_EQ(entry.summary, "s");
    EXPECT_EQ(entry.name, "inner");
    EXPECT_EQ(entry.type, CLOUD_OBJECT_ENTRY);
}

// The first term found in categories fixes the type and label. An unknown or missing term sets the
// label and leaves the type at entry, so a later known term still replaces both, as in the second
// case, where "First" gives way to "Host" and 18.
TEST(CloudParseBody, CategoriesTypeAnEntryOnce) {
    struct Case {
        const char* categories;
        int32_t type;
        const char* label;
    } cases[] = {
        {"<category term='Nimbra.CloudTask' label='Task'/><category term='Nimbra.CloudHost' label='Host'/>", 25,
         "Task"},
        {"<category term='Other' label='First'/><category term='Nimbra.CloudHost' label='Host'/>", 18, "Host"},
        {"<category term='Nimbra.Unknown' label='Odd'/>", CLOUD_OBJECT_ENTRY, "Odd"},
        {"<category term='nimbra.cloudhost' label='Case'/>", CLOUD_OBJECT_ENTRY, "Case"},
        {"<category label='NoTerm'/>", CLOUD_OBJECT_ENTRY, "NoTerm"},
    };
    for (const Case& c : cases) {
        CloudValue result = parseText(std::string(ENTRY_OPEN) + c.categories + "</entry>");
        ASSERT_TRUE(result.isObject()) << c.categories;
        EXPECT_EQ(objectOf(result).type, c.type) << c.categories;
        EXPECT_EQ(objectOf(result).category, c.label) << c.categories;
    }
}

TEST(CloudParseBody, CategoryOpensPropertiesLikeContent) {
    // The category opens the way for properties, so the wrapper is accepted without a content
    // element; b comes after the wrapper has closed and is dropped.
    CloudValue result = parseText(ENTRY_OPEN "<category term='x'/><m:properties><d:a>1</d:a></m:properties>"
                                  "<d:b>outside</d:b></entry>");
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(textOf(objectOf(result).properties.at("a")), "1");
    EXPECT_EQ(objectOf(result).properties.count("b"), 0u);

    CloudValue plain = parseText(ENTRY_OPEN "<m:properties><d:a>1</d:a></m:properties></entry>");
    ASSERT_TRUE(plain.isObject());
    EXPECT_TRUE(objectOf(plain).properties.empty());
}

TEST(CloudParseBody, LinksAndRelatedLinks) {
    // A link without rel counts as "self", and one without href gives an empty text. A rel under
    // /related/ goes to related by its last part, but that prefix is case-sensitive, so the
    // "/Related/x" link stays in links under its full rel.
    CloudValue result = parseText(ENTRY_OPEN "<id>e1</id><link href='s'/><link rel='edit' href='e'/>"
                                  "<link rel='" DATA_NS "/related/help' href='h'/>"
                                  "<link rel='" DATA_NS "/Related/x' href='case'/><link rel='next'/></entry>");
    ASSERT_TRUE(result.isObject());
    CloudObject& entry = objectOf(result);
    EXPECT_EQ(textOf(entry.links.at("self")), "s");
    EXPECT_EQ(textOf(entry.links.at("edit")), "e");
    EXPECT_EQ(textOf(entry.links.at("next")), "");
    EXPECT_EQ(textOf(entry.links.at(DATA_NS "/Related/x")), "case");
    EXPECT_EQ(entry.related.size(), 1u);
    EXPECT_EQ(entry.getRelated("help"), "h");
}

TEST(CloudParseBody, ParameterPositions) {
    // Positions count from 1. The far 2000000000 and the values 0 and -5 append, filling indexes 0
    // to 2. Position 6 then pads indexes 3 and 4 and lands at 5, and position 4 takes over index
    // 3, which leaves one placeholder at 4. The huge number and the p without parm_id append.
    CloudValue result = parseText(ENTRY_OPEN "<content><m:properties><d:parms>"
                                  "<p parm_id='2000000000' k='big'/><p parm_id='0' k='zero'/>"
                                  "<p parm_id=' -5' k='negative'/><p parm_id='6' k='six'/><p parm_id='4' k='four'/>"
                                  "<p parm_id='99999999999999999999' k='huge'/><p k='plain'/>"
                                  "</d:parms></m:properties></content></entry>");
    ASSERT_TRUE(result.isObject());
    CloudValue parms = objectOf(result).properties.at("parms");
    ASSERT_TRUE(parms.isList());
    std::string order;
    for (const CloudValue& element : parms.getList()) {
        order += element.isMap() ? textOf(boost::get<boost::shared_ptr<CloudValueMap>>(element)->at("k")) + " "
                                 : "0 ";
    }
    // 6 leaves placeholders that 4 then fills; far positions append.
    EXPECT_EQ(order, "big zero negative four 0 six huge plain ");
}

TEST(CloudParseBody, ParameterNamedByParmName) {
    // parm_name makes the arguments a map keyed by that name, and the text split by the character
    // reference is joined again to "alpha".
    CloudValue result = parseText(ENTRY_OPEN "<content><m:properties><d:arguments><args>"
                                  "<p parm_name='host'>al&#112;ha</p></args></d:arguments>"
                                  "</m:properties></content></entry>");
    ASSERT_TRUE(result.isObject());
    CloudValue args = objectOf(result).properties.at("args");
    ASSERT_TRUE(args.isMap());
    EXPECT_EQ(textOf(boost::get<boost::shared_ptr<CloudValueMap>>(args)->at("host")), "alpha");
}

// ---- hardening

TEST(CloudParseBody, ExternalEntitiesAreNeverRead) {
    TestDir dir;
    ASSERT_TRUE(dir.ok());
    std::string secret = dir.write("secret.txt", "MARKER-7f3a");
    // One entity names the file by URL and the other by bare path, so both forms of system id are
    // tried. The empty brackets in the title show that each reference expanded to nothing while
    // the text around it was kept.
    CloudValue result = parseText("<!DOCTYPE entry [<!ENTITY s SYSTEM 'file://" + secret + "'>"
                                  "<!ENTITY r SYSTEM '" + secret + "'>]>" ENTRY_OPEN
                                  "<title>[&s;][&r;]</title></entry>");
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(objectOf(result).name, "[][]");
    EXPECT_EQ(CloudValueToJSON(result).find("MARKER"), std::string::npos);
}

TEST(CloudParseBody, ExternalDTDsAndSchemasAreNeverFetched) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, so the system picks a free one, which getsockname reports below for use in
    // the document.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    CloudValue result = parseText("<!DOCTYPE entry SYSTEM '" + url + "/x.dtd'>" ENTRY_OPEN
                                  "<id xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                                  "xsi:schemaLocation='" ATOM_NS " " + url + "/atom.xsd'>e1</id></entry>");
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(objectOf(result).id, "e1");
    pollfd waiting = {listener, POLLIN, 0};
    // A connection attempt would wait in the listen queue and make the socket readable without an
    // accept, so a poll that finds nothing means none was made.
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "the parser connected to " << url;
    close(listener);
}

TEST(CloudParseBody, EntityExpansionIsBounded) {
    // Each level holds ten references to the one before, so a9 stands for 1,000,000,000 copies of
    // a0. The limit of 10000 expansions stops it long before that.
    std::string bomb = "<!DOCTYPE entry [<!ENTITY a0 'laugh'>";
    for (int level = 1; level <= 9; ++level) {
        std::string previous = "&a" + std::to_string(level - 1) + ";";
        std::string ten;
        for (int k = 0; k < 10; ++k) ten += previous;
        bomb += "<!ENTITY a" + std::to_string(level) + " '" + ten + "'>";
    }
    bomb += "]>" ENTRY_OPEN "<title>&a9;</title></entry>";
    CloudValue result = parseText(bomb);
    ASSERT_TRUE(result.isInt());  // the error sits in the unfinished entry

    // Character references and predefined entities are not counted.
    std::string many;
    // Makes 40000 references, four times the limit. Each round adds two characters, an ampersand
    // and an A, hence the length of 40000 below.
    for (int k = 0; k < 20000; ++k) many += "&amp;&#65;";
    CloudValue plain = parseText(ENTRY_OPEN "<title>" + many + "</title></entry>");
    ASSERT_TRUE(plain.isObject());
    EXPECT_EQ(objectOf(plain).name.size(), 40000u);
}

// The expansion fails inside the root's own tag, before any element has started, so the error has
// no unfinished object to sit in and becomes the whole value.
TEST(CloudParseBody, EntityBombInTheRootTagIsAnXMLError) {
    std::string bomb = "<!DOCTYPE r [<!ENTITY a0 'xxxxxxxxxx'>";
    for (int level = 1; level <= 9; ++level) {
        std::string ten;
        for (int k = 0; k < 10; ++k) ten += "&a" + std::to_string(level - 1) + ";";
        bomb += "<!ENTITY a" + std::to_string(level) + " '" + ten + "'>";
    }
    bomb += "]><r v='&a9;'/>";
    CloudValue result = parseText(bomb);
    ASSERT_TRUE(result.isError());
    EXPECT_NE(xmlErrorOf(result).errorText().find("10000"), std::string::npos) << xmlErrorOf(result).errorText();
}

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out += text;
    return out;
}

TEST(CloudParseBody, ExpansionBeyondTenTimesTheInputRefusesTheDocument) {
    // Puts 50,000 characters behind a three-byte reference. The "text" case asks for 2,500,000,000
    // characters from a document of about 200,000 bytes, so the ratio is passed after some dozens
    // of references, well before the limit of 10000 expansions.
    const std::string entity = "<!ENTITY a '" + std::string(50000, 'a') + "'>";
    // d expands to 1000 copies of a, or 50,000,000 characters, through 1 + 10 + 100 + 1000 = 1111
    // expansions. Using it twice stays below 10000 expansions, so the memory bound has to catch
    // the default while it is being expanded.
    const std::string nested = entity + "<!ENTITY b '" + repeated("&a;", 10) + "'><!ENTITY c '" +
                               repeated("&b;", 10) + "'><!ENTITY d '" + repeated("&c;", 10) + "'>";
    // Shared by the first four cases, whose expansion arrives in different ways: as text, as
    // whitespace that the grammar makes ignorable, as attribute values and as defaults added to
    // empty links.
    const std::string limit = "10 times the bytes read";
    // message tells which bound must fire. The last two cases use no entities: their 10,000,001
    // characters are one more than a single value may have.
    struct Case {
        const char* what;
        std::string document;
        const char* message;
    } cases[] = {
        {"text", "<!DOCTYPE entry [" + entity + "]>" ENTRY_OPEN "<title>" + repeated("&a;", 50000) + "</title></entry>",
         limit.c_str()},
        {"whitespace in element content", "<!DOCTYPE r [<!ELEMENT r (x)*><!ELEMENT x EMPTY><!ENTITY s '" +
                                              std::string(50000, ' ') + "'>]><r>" + repeated("&s;", 1000) + "<x/></r>",
         limit.c_str()},
        {"attribute values", "<!DOCTYPE entry [" + entity + "]>" ENTRY_OPEN +
                                 repeated("<link rel='self' href='" + repeated("&a;", 20) + "'/>", 500) + "</entry>",
         limit.c_str()},
        {"attribute defaults", "<!DOCTYPE entry [" + entity + "<!ATTLIST link href CDATA '" + repeated("&a;", 20) +
                                   "'>]>" ENTRY_OPEN + repeated("<link/>", 50000) + "</entry>",
         limit.c_str()},
        {"a default expanded once", "<!DOCTYPE entry [" + nested + "<!ATTLIST entry x CDATA '&d;&d;'>]>" ENTRY_OPEN
                                    "</entry>",
         "memory bound"},
        {"one text value", ENTRY_OPEN "<title>" + std::string(10000001, 't') + "</title></entry>",
         "10000000 characters"},
        {"one attribute value", ENTRY_OPEN "<link rel='self' href='" + std::string(10000001, 'h') + "'/></entry>",
         "10000000 characters"},
    };
    for (const Case& c : cases) {
        CloudValue result = parseText(c.document);
        ASSERT_TRUE(result.isError()) << c.what;
        EXPECT_NE(xmlErrorOf(result).errorText().find(c.message), std::string::npos)
            << c.what << ": " << xmlErrorOf(result).errorText();
    }
}

TEST(CloudXMLBoundedMemory, FreesWhatTheReaderLeavesAndErrorsOutliveIt) {
    CloudXMLBudget budget;
    CloudValue error;
    {
        CloudXMLBoundedMemory memory(&budget);
        // Left unreturned so that the end of the scope has something to free; liveBytes then
        // counts its 100 bytes and not the 200 given back.
        void* forgotten = memory.allocate(100);
        void* returned = memory.allocate(200);
        memory.deallocate(returned);
        EXPECT_EQ(memory.liveBytes(), 100u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(forgotten) % alignof(std::max_align_t), 0u);
        // The exception takes its texts from memory. The error is read after memory is gone, so it
        // must not depend on that storage.
        xercesc::SAXParseException exception(u"bad thing", u"", u"x", 3, 4, &memory);
        error = CloudValue(new CloudXMLError(exception, "fatal error"));
    }
    EXPECT_EQ(xmlErrorOf(error).errorText(), "XMLError fatal error: bad thing");
    EXPECT_EQ(xmlErrorOf(error).exception().getLineNumber(), 3u);
}

TEST(CloudParseBody, ExpansionWithinTheBoundsIsKept) {
    // Up to 1 MiB of expansion whatever the size, and 10 times what was read.
    const std::string entity = "<!ENTITY a '" + std::string(1000, 'a') + "'>";
    // 1000 references give 1,000,000 characters, under the fixed allowance of 1,048,576, although
    // ten times this document's few thousand bytes would be far less.
    CloudValue small = parseText("<!DOCTYPE entry [" + entity + "]>" ENTRY_OPEN "<title>" + repeated("&a;", 1000) +
                                 "</title></entry>");
    ASSERT_TRUE(small.isObject());
    EXPECT_EQ(objectOf(small).name.size(), 1000000u);
    // The padding raises what is read to about 209,000 bytes. Ten times that falls short of the
    // 2,500,000 characters, and so does 1 MiB, so the document fits because the two allowances add
    // up.
    std::string padding = "<id>" + std::string(200000, 'i') + "</id>";
    CloudValue padded = parseText("<!DOCTYPE entry [" + entity + "]>" ENTRY_OPEN + padding + "<title>" +
                                  repeated("&a;", 2500) + "</title></entry>");
    ASSERT_TRUE(padded.isObject());
    EXPECT_EQ(objectOf(padded).name.size(), 2500000u);

    // A document without entities delivers no more than it reads, however large.
    std::string feed = "<feed xmlns='" ATOM_NS "'>";
    for (int k = 0; k < 20000; ++k) {
        feed += "<entry><id>" + std::to_string(k) + "</id><title>" + std::string(100, 'x') +
                "</title><link rel='self' href='" + std::string(100, 'h') + "'/></entry>";
    }
    // 10,000,000 characters is exactly the most a single text may have; one more is refused in the
    // case on expansion above.
    feed += "<title>" + std::string(10000000, 't') + "</title></feed>";
    CloudValue result = parseText(feed);
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(objectOf(result).entries.size(), 20000u);
    EXPECT_EQ(objectOf(result).name.size(), 10000000u);
}

TEST(CloudParseBody, DeepNestingEndsBounded) {
    // Far past the nesting limit, so the parse is stopped with the feed unfinished and gives an
    // integer.
    const int depth = 100000;
    std::string document = "<feed xmlns='" ATOM_NS "'>";
    for (int k = 0; k < depth; ++k) document += "<entry>";
    for (int k = 0; k < depth; ++k) document += "</entry>";
    document += "</feed>";
    CloudValue result = parseText(document);
    EXPECT_TRUE(result.isInt());

    // Within the limit the whole tree comes back.
    std::string within = "<feed xmlns='" ATOM_NS "'>";
    // Starts at 1 because the feed takes a place itself, so feed and entries together reach the
    // limit exactly.
    for (size_t k = 1; k < CLOUD_VALUE_STACK_LIMIT; ++k) within += "<entry>";
    for (size_t k = 1; k < CLOUD_VALUE_STACK_LIMIT; ++k) within += "</entry>";
    within += "</feed>";
    EXPECT_TRUE(parseText(within).isObject());
}

// ---- the stream adaptors

// An input stream that reports itself unbuffered and serves at most 3 bytes
// per read.
class TrickleStream : public UTBufferedIStream {
public:
    // buffered = 0 sends BinUTIStream::deliver to the virtual read instead of the window.
    explicit TrickleStream(const std::string& data) : m_data(data) { buffered = 0; }
    uint32_t read(void* buf, uint32_t n) override {
        uint32_t count = std::min<uint32_t>({n, 3u, uint32_t(m_data.size() - m_offset)});
        memcpy(buf, m_data.data() + m_offset, count);
        m_offset += count;
        if (count == 0) close();
        return count;
    }
    void fill() override { close(); }

private:
    std::string m_data;
    size_t m_offset = 0;
};

// Takes deliver through its three paths: an unbuffered stream, a window that holds enough, and the
// base class's read when the window does not.
TEST(BinUTIStream, ReadsUnbufferedStreamsWindowsAndRefills) {
    TrickleStream trickle("abcdefg");
    BinUTIStream fromTrickle(&trickle);
    XMLByte bytes[16];
    EXPECT_EQ(fromTrickle.readBytes(bytes, sizeof bytes), 3u);
    EXPECT_EQ(fromTrickle.curPos(), 0u);

    const char text[] = "0123456789";
    UTBufIStream window(text, 10);
    BinUTIStream fromWindow(&window);
    EXPECT_EQ(fromWindow.readBytes(bytes, 4), 4u);
    EXPECT_EQ(memcmp(bytes, "0123", 4), 0);
    EXPECT_EQ(fromWindow.readBytes(bytes, 16), 6u);
    EXPECT_EQ(memcmp(bytes, "456789", 6), 0);
    EXPECT_EQ(fromWindow.readBytes(bytes, 16), 0u);
    EXPECT_EQ(fromWindow.curPos(), 0u);
    EXPECT_EQ(fromWindow.getContentType(), nullptr);

    TrickleStream inner("abcdefghij");
    uint8_t buffer[4];
    // Eight bytes are asked of a 4-byte buffer over a stream that gives at most 3 at a time, so
    // one call has to draw on the inner stream several times.
    UTIStreamBuffer refilled(&inner, buffer, sizeof buffer);
    BinUTIStream fromRefills(&refilled);
    EXPECT_EQ(fromRefills.readBytes(bytes, 8), 8u);
    EXPECT_EQ(memcmp(bytes, "abcdefgh", 8), 0);
}

TEST(CloudParseBody, ParsesThroughAnUnbufferedStream) {
    // The document arrives at most 3 bytes at a time, so its tags are split across reads.
    TrickleStream body(SMALL_ENTRY);
    CloudValue result = CloudParseBody(nullptr, &body, "application/xml");
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(objectOf(result).name, "one");
}

}  // namespace
