/*
 * Passes text and stream manipulators on to nothing, to a standard stream or to a list of other
 * sinks, and builds the normal and error sinks of a run from two settings. Each write operator
 * returns its own sink, so calls can be chained. Text goes out by its length, so NUL bytes inside
 * it survive. Composed sinks hold their members through counted pointers, and the output file
 * closes when the last holder goes.
 */
#include "cloud/fetch/output_stream.h"

#include <iostream>

OutputStream::~OutputStream() = default;

OutputStream& NullOutputStream::operator<<(Manipulator) { return *this; }

OutputStream& NullOutputStream::operator<<(const std::string&) { return *this; }

void NullOutputStream::flush() {}

OutputStream& OStreamOutputStream::operator<<(Manipulator manipulator) {
    manipulator(*stream);
    return *this;
}

OutputStream& OStreamOutputStream::operator<<(const std::string& text) {
    stream->write(text.data(), std::streamsize(text.size()));
    return *this;
}

void OStreamOutputStream::flush() { stream->flush(); }

FileOutputStream::FileOutputStream(const std::string& path)
    : OStreamOutputStream(nullptr), file(path.c_str(), std::ios::out | std::ios::trunc | std::ios::binary) {
    // The base class is built before the file member, so it starts with a null stream and is
    // pointed at the file here.
    stream = &file;
}

void MultiOutputStream::add(const OutputStreamPtr& member) { members.push_back(member); }

OutputStream& MultiOutputStream::operator<<(Manipulator manipulator) {
    for (const OutputStreamPtr& member : members) {
        *member << manipulator;
    }
    return *this;
}

OutputStream& MultiOutputStream::operator<<(const std::string& text) {
    for (const OutputStreamPtr& member : members) {
        *member << text;
    }
    return *this;
}

void MultiOutputStream::flush() {
    for (const OutputStreamPtr& member : members) {
        member->flush();
    }
}

void CloudComposeSinks(bool quiet, const std::string& outputFile, OutputStreamPtr& out, OutputStreamPtr& err) {
    OutputStreamPtr consoleOut;
    OutputStreamPtr consoleErr;
    if (quiet) {
        out.reset(new NullOutputStream());
        err = out;
    } else {
        consoleOut.reset(new ConsoleOutputStream(&std::cout));
        consoleErr.reset(new ConsoleOutputStream(&std::cerr));
        out = consoleOut;
        err = consoleErr;
    }
    if (outputFile.empty()) {
        return;
    }
    OutputStreamPtr file(new FileOutputStream(outputFile));
    if (quiet) {
        // One sink serves both names, so the file is opened once and normal and error text keep
        // the order they were written in.
        out = file;
        err = file;
        return;
    }
    MultiOutputStream* multiOut = new MultiOutputStream();
    out.reset(multiOut);
    multiOut->add(consoleOut);
    multiOut->add(file);
    MultiOutputStream* multiErr = new MultiOutputStream();
    err.reset(multiErr);
    multiErr->add(consoleErr);
    multiErr->add(file);
}
