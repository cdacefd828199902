#ifndef CLOUD_FETCH_OUTPUT_STREAM_H
#define CLOUD_FETCH_OUTPUT_STREAM_H

// The sinks every text of the tool goes through: nothing, a standard stream,
// a file, or several sinks at once. Sinks are held by shared pointers only.

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

class OutputStream {
public:
    typedef std::ostream& (*Manipulator)(std::ostream&);

    virtual ~OutputStream();
    // Applies the manipulator (std::endl: a line feed and a flush).
    virtual OutputStream& operator<<(Manipulator manipulator) = 0;
    // Writes the bytes of the text unchanged.
    virtual OutputStream& operator<<(const std::string& text) = 0;
    virtual void flush() = 0;

protected:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
};

typedef boost::shared_ptr<OutputStream> OutputStreamPtr;

// Drops everything.
class NullOutputStream : public OutputStream {
public:
    NullOutputStream() = default;
    OutputStream& operator<<(Manipulator manipulator) override;
    OutputStream& operator<<(const std::string& text) override;
    void flush() override;
};

// Writes into a standard stream that outlives the sink.
class OStreamOutputStream : public OutputStream {
public:
    explicit OStreamOutputStream(std::ostream* stream) : stream(stream) {}
    OutputStream& operator<<(Manipulator manipulator) override;
    OutputStream& operator<<(const std::string& text) override;
    void flush() override;

protected:
    std::ostream* stream;
};

// Standard output or standard error.
class ConsoleOutputStream : public OStreamOutputStream {
public:
    explicit ConsoleOutputStream(std::ostream* stream) : OStreamOutputStream(stream) {}
};

// A file opened with truncation. A file that does not open leaves the sink
// in the failed state: every write and flush then does nothing.
class FileOutputStream : public OStreamOutputStream {
public:
    explicit FileOutputStream(const std::string& path);

private:
    std::ofstream file;
};

// Hands every call to each member in the order they were added.
class MultiOutputStream : public OutputStream {
public:
    MultiOutputStream() = default;
    void add(const OutputStreamPtr& member);
    OutputStream& operator<<(Manipulator manipulator) override;
    OutputStream& operator<<(const std::string& text) override;
    void flush() override;

private:
    std::vector<OutputStreamPtr> members;
};

// The normal and error sinks of a run: quiet drops both (or sends both to
// the output file only); an output file otherwise joins each console sink.
void CloudComposeSinks(bool quiet, const std::string& outputFile, OutputStreamPtr& out, OutputStreamPtr& err);

#endif
