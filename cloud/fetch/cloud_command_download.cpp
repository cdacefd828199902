// "download": one resource of the service into a local file.

#include <boost/make_shared.hpp>

#include "cloud/client/cloud_request.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_service_commands.h"
#include "cloud/fetch/cloud_text.h"
#include "cmdline/option_transform.h"

namespace {

// Numbers of the texts that parse fetches from the message catalogue of the output.
enum : unsigned { MSG_DOWNLOAD_SYNOPSIS = 26089, MSG_DOWNLOAD_URI = 26090, MSG_DOWNLOAD_OUTPUT = 26091 };

const char URI_KEY[] = "uri";
const char OUTPUT_KEY[] = "output";

}  // namespace

// The options are declared before the base class parses, because it reads the arguments against
// them. The order of the two positionals is the order on the command line: first the resource,
// then the target.
bool CloudCommandDownload::parse(CloudOutput& output, const std::vector<std::string>& arguments) {
    synopsis = CloudMessageText(output.messages, MSG_DOWNLOAD_SYNOPSIS);
    const UTCharsetInfo* charset = output.messages.output_charset;
    options.addPositional(boost::make_shared<OptionWithArguments>(
        URI_KEY, charset, 1, OPTION_TYPE_TEXT, CloudMessageText(output.messages, MSG_DOWNLOAD_URI), std::string()));
    boost::shared_ptr<OptionWithArguments> target = boost::make_shared<OptionWithArguments>(
        OUTPUT_KEY, charset, 1, OPTION_TYPE_TEXT, CloudMessageText(output.messages, MSG_DOWNLOAD_OUTPUT),
        std::string());
    // Makes the target optional, with "." standing in for it.
    target->setDefaultValue(OptionValue("."));
    options.addPositional(target);
    object.id.clear();
    return CloudCommand::parse(output, arguments);
}

bool CloudCommandDownload::apply(const OptionValueMap& results) {
    // The base check goes first, so uri and outputPath change only when the options are valid.
    if (!CloudCommand::apply(results)) {
        return false;
    }
    OptionValueMap::const_iterator given = results.find(URI_KEY);
    // A key absent from the results leaves the member as it was.
    if (given != results.end()) {
        uri = given->second.getStringOrEmpty();
    }
    given = results.find(OUTPUT_KEY);
    if (given != results.end()) {
        outputPath = given->second.getStringOrEmpty();
    }
    return true;
}

bool CloudCommandDownload::execute(CloudOutput& output, CloudValue* result) {
    CloudValue answer = CloudDownloadResource(connection, uri, outputPath);
    // The answer is printed whether it is a value or an error; only the return value tells the two
    // apart.
    output.print(answer);
    if (result != nullptr) {
        *result = answer;
    }
    return !answer.isError();
}
