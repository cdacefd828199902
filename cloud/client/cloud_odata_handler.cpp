// What OData data-services and metadata elements and the elements of the
// service's own schema do to the values of a cloud answer.

#include <cstring>

#include "cloud/client/cloud_content_handler.h"

// ---- data services: the properties of an entry

void CloudObjectContentHandler::dataServicesStart(const std::string& name, const xercesc::Attributes&) {
    if (!inContent || !inProperties) {
        return;
    }
    if (name == "parms") {
        pushList(new CloudValueList(), "parms", -1);
    } else {
        currentContainer().insert_or_assign(name, CloudValue(std::string()));
    }
}

void CloudObjectContentHandler::dataServicesCharacters(const std::string& name, const char* text, size_t length) {
    if (inContent && inProperties) {
        addProperty(name, std::string_view(text, length));
    }
}

void CloudObjectContentHandler::dataServicesEnd(const std::string& name) {
    if (inContent && inProperties && name == "parms") {
        popValue();
    }
}

// ---- metadata: the properties wrapper and error documents

void CloudObjectContentHandler::metadataStart(int tag, const xercesc::Attributes&) {
    if (tag == METADATA_PROPERTIES) {
        inProperties = true;
    } else if (tag == METADATA_ERROR) {
        pushObject(nullptr, "error", -1);
        currentObject().type = CLOUD_OBJECT_ERROR;
    }
}

void CloudObjectContentHandler::metadataCharacters(int tag, const char* text, size_t length) {
    std::string_view piece(text, length);
    switch (tag) {
    case METADATA_CODE: {
        CloudObject& error = currentObject();
        if (error.type == CLOUD_OBJECT_ERROR) {
            appendText(error.id, piece);
        }
        break;
    }
    case METADATA_MESSAGE: {
        CloudObject& error = currentObject();
        if (error.type == CLOUD_OBJECT_ERROR) {
            messageRule(error, piece);
        }
        break;
    }
    case METADATA_TIME:
    case METADATA_SQLCODE:
    case METADATA_SQLSTATE:
    case METADATA_SQL:
    case METADATA_TRACEBACK:
    case METADATA_DETAILS:
        if (currentObject().type == CLOUD_OBJECT_ERROR) {
            addProperty(dataServicesMetadataTagNames[tag], piece);
        }
        break;
    default:
        break;
    }
}

void CloudObjectContentHandler::metadataEnd(int tag) {
    if (tag == METADATA_PROPERTIES) {
        inProperties = false;
    } else if (tag == METADATA_ERROR) {
        popValue();
    }
}

// The first line of a message becomes the error's name, the lines after it
// its summary, however the reader splits the text into events.
void CloudObjectContentHandler::messageRule(CloudObject& error, std::string_view text) {
    std::string_view rest;
    if (error.summary.empty()) {
        size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            error.name.append(text);
        } else {
            error.name.append(text.substr(0, newline));
            rest = text.substr(newline + 1);
            if (rest.empty()) {
                rest = "\n";
            }
        }
    } else {
        rest = text;
    }
    if (!rest.empty() && !error.summary.empty() && error.summary[0] == '\n') {
        error.summary.erase(0, 1);
    }
    error.summary += rest;
}

// ---- the service's own schema: running summaries and poll answers

namespace {

// The property names of the running-summary counters, by tag.
const char* counterName(int tag) {
    switch (tag) {
    case ZQCDB_CNT_TOTAL:
        return "total";
    case ZQCDB_CNT_STOPPED:
        return "stopped";
    case ZQCDB_CNT_STARTING:
        return "starting";
    case ZQCDB_CNT_RUNNING:
        return "running";
    case ZQCDB_CNT_STOPPING:
        return "stopping";
    case ZQCDB_CNT_DISCONNECTED:
        return "disconnected";
    default:
        return nullptr;
    }
}

}  // namespace

void CloudObjectContentHandler::zqcdbStart(int tag, const xercesc::Attributes& attrs) {
    switch (tag) {
    case ZQCDB_RUNNINGSUMMARY:
        runningSummaryRule(attrs);
        break;
    case ZQCDB_ELEMENT:
        elementRule();
        break;
    case ZQCDB_POLL:
        pollRule(attrs, CLOUD_OBJECT_POLL, "max_wait", u"max_wait");
        break;
    case ZQCDB_URI:
        pollRule(attrs, CLOUD_OBJECT_ENTRY, "reason", u"reason");
        break;
    default:
        break;
    }
}

void CloudObjectContentHandler::zqcdbCharacters(int tag, const char* text, size_t length) {
    std::string_view piece(text, length);
    if (tag == ZQCDB_TERM) {
        currentObject().name = piece;
    } else if (tag == ZQCDB_URI) {
        appendText(currentObject().id, piece);
    } else if (const char* counter = counterName(tag)) {
        addProperty(counter, piece);
    }
}

void CloudObjectContentHandler::zqcdbEnd(int tag) {
    if (tag == ZQCDB_RUNNINGSUMMARY || tag == ZQCDB_ELEMENT || tag == ZQCDB_POLL || tag == ZQCDB_URI) {
        popValue();
    }
}

// A running summary types an untyped object, or comes as a new object below
// an object that already has a type.
void CloudObjectContentHandler::runningSummaryRule(const xercesc::Attributes& attrs) {
    if (findObject() == nullptr) {
        pushObject(nullptr, std::string(), -1);
    }
    CloudObject& nearest = currentObject();
    if (nearest.type != CLOUD_OBJECT_UNKNOWN) {
        CloudObject* summary = new CloudObject();
        summary->id = nearest.getRelated("runningsummary");
        pushObject(summary, std::string(), -1);
    }
    CloudObject& summary = currentObject();
    summary.type = CLOUD_OBJECT_RUNNING_SUMMARY;
    summary.name = getAttribute(attrs, u"object_id");
}

void CloudObjectContentHandler::elementRule() {
    CloudObject* summary = findObject();
    if (summary == nullptr || summary->type != CLOUD_OBJECT_RUNNING_SUMMARY) {
        return;
    }
    CloudObject* element = new CloudObject();
    element->id = summary->id;
    element->type = CLOUD_OBJECT_RUNNING_SUMMARY_ELEMENT;
    pushObject(element, std::string(), -1);
}

// poll and uri: a new object of the type with its since_token and one
// attribute as a property.
void CloudObjectContentHandler::pollRule(const xercesc::Attributes& attrs, int32_t type, const char* property,
                                         const XMLCh* attribute) {
    pushObject(nullptr, std::string(), -1);
    CloudObject& object = currentObject();
    object.type = type;
    object.updated = getAttribute(attrs, u"since_token");
    addProperty(property, getAttribute(attrs, attribute));
}
