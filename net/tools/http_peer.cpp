/*
 * Plays scripted HTTP answers to clients, one connection at a time, and records the raw requests
 * it reads. The script becomes a list of answers, each a series of steps plus what to do with the
 * connection afterwards. For each accepted connection, serve runs serve_connection, which
 * alternates read_request and play over a PeerChannel. The position in the answer list carries
 * over from one connection to the next and wraps at the end. Call load and listen before serve,
 * which uses the answers and the listening socket they set up.
 */
#include "net/tools/http_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Bounds on one wait for request bytes and on a request head.
const int kRequestWaitMs = 10000;
const size_t kMaxHeadBytes = 1 << 20;
// Longest single wait in poll, so loops that also test m_stop notice a stop within about a quarter
// of a second.
const int kSliceMs = 250;
// Body and file data go out in pieces of this size, so memory use does not grow with the amount
// sent.
const size_t kPieceBytes = 1 << 20;

using Clock = std::chrono::steady_clock;

// The steady clock keeps the time limits right when the system time is changed.
int ms_since(Clock::time_point start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// TEXT with its escapes resolved; false for a broken escape.
bool unescape(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'r': out->push_back('\r'); break;
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case '\\': out->push_back('\\'); break;
        case 'x': {
            // The index stands on the 'x' here, and a missing digit counts as a broken escape. For
            // \x41 the digits are 4 and 1, giving 4 * 16 + 1 = 65, the letter A.
            int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            out->push_back(char(high * 16 + low));
            // Leaves the index on the second digit; the loop's own increment then moves past it.
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

bool parse_count(const std::string& text, uint64_t* value)
{
    // strtoull would accept blanks and signs and turn "-1" into a huge number, so only plain
    // digits get through.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // errno has to be cleared first, because strtoull sets it on overflow but does not reset it on
    // success. 18446744073709551616, one above the largest value, is refused this way.
    errno = 0;
    *value = strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of the first header line "name: value" of a lower-case head.
bool header_value(const std::string& head, const char* name, std::string* value)
{
    // The leading CR LF ties the name to the start of a line, so it cannot match inside a value or
    // in the request line. The name must be given in lower case.
    std::string key = std::string("\r\n") + name + ":";
    size_t at = head.find(key);
    if (at == std::string::npos)
        return false;
    size_t start = at + key.size();
    size_t stop = head.find("\r\n", start);
    *value = head.substr(start, stop - start);
    // A value of nothing but blanks has no first character to keep and becomes an empty string.
    size_t first = value->find_first_not_of(" \t");
    size_t last = value->find_last_not_of(" \t");
    *value = first == std::string::npos ? std::string() : value->substr(first, last - first + 1);
    return true;
}

}  // namespace

bool PlainPeerChannel::send_all(const char* data, size_t length)
{
    while (length != 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process. send may take only part of the data, hence the loop.
        ssize_t sent = send(m_fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= size_t(sent);
    }
    return true;
}

// Returns the number of bytes, 0 when nothing has arrived yet, and -1 when the client closed or
// the socket failed. An interrupted call counts as 0, so the caller's loop tries again.
int PlainPeerChannel::receive(char* buffer, size_t size, int wait_ms)
{
    struct pollfd entry = {m_fd, POLLIN, 0};
    int ready = poll(&entry, 1, wait_ms);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    ssize_t got = recv(m_fd, buffer, size, 0);
    if (got < 0 && errno == EINTR)
        return 0;
    // recv reports an orderly close as 0, which must become -1 here because 0 already means
    // "nothing yet".
    return got > 0 ? int(got) : -1;
}

HttpScriptPeer::~HttpScriptPeer()
{
    if (m_listen_fd >= 0)
        close(m_listen_fd);
}

bool HttpScriptPeer::load(const std::string& script, std::string* error)
{
    // Starts with one default answer, so parse_line has an entry to fill and the list is not
    // empty, which the modulo in serve_connection needs.
    m_answers.assign(1, Answer());
    size_t start = 0;
    int number = 0;
    while (start < script.size()) {
        size_t stop = script.find('\n', start);
        if (stop == std::string::npos)
            stop = script.size();
        std::string line = script.substr(start, stop - start);
        start = stop + 1;
        // Blank and comment lines are counted too, so that the number in an error matches the
        // script text.
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (!parse_line(line, error)) {
            *error = "line " + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    return true;
}

bool HttpScriptPeer::parse_line(const std::string& line, std::string* error)
{
    // Only the first blank separates, so further blanks, also at the end of the line, belong to
    // the argument.
    size_t blank = line.find(' ');
    std::string word = line.substr(0, blank);
    std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    Answer& answer = m_answers.back();
    Step step = {Step::SEND, std::string(), 0};
    if (word == "answer") {
        // Opens a new entry only when the current one has a step, skips reading or does not close.
        // A leading "answer" line therefore adds no empty answer, and two in a row count as one.
        if (!answer.steps.empty() || !answer.read_request || answer.end != Answer::CLOSE)
            m_answers.push_back(Answer());
        return true;
    }
    if (word == "noread") {
        answer.read_request = false;
        return true;
    }
    if (word == "keep" || word == "hold" || word == "close") {
        // Sets how the whole answer ends, wherever it stands among the steps; the last such line
        // wins.
        answer.end = word == "keep" ? Answer::KEEP : word == "hold" ? Answer::HOLD : Answer::CLOSE;
        return true;
    }
    if (word == "send" || word == "line") {
        if (!unescape(argument, &step.data)) {
            *error = "bad escape";
            return false;
        }
        // Added after unescaping, so a script line needs no \r\n of its own.
        if (word == "line")
            step.data += "\r\n";
    } else if (word == "split") {
        step.kind = Step::SPLIT;
    } else if (word == "pause" || word == "body") {
        step.kind = word == "pause" ? Step::PAUSE : Step::BODY;
        if (!parse_count(argument, &step.count)) {
            *error = "bad count";
            return false;
        }
    } else if (word == "file") {
        step.kind = Step::FILE_DATA;
        step.data = argument;
    } else {
        *error = "unknown directive " + word;
        return false;
    }
    answer.steps.push_back(step);
    return true;
}

// Takes a numeric IPv4 or IPv6 address, not a host name. After a failure past socket(), the
// descriptor stays in m_listen_fd until the destructor closes it.
bool HttpScriptPeer::listen(const char* address)
{
    struct sockaddr_storage storage = {};
    socklen_t length;
    auto* v4 = reinterpret_cast<struct sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<struct sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
    } else {
        return false;
    }
    m_listen_fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen_fd < 0)
        return false;
    // The port in storage is still 0, so the system picks a free one, and getsockname writes it
    // back to be read into m_port.
    if (bind(m_listen_fd, reinterpret_cast<struct sockaddr*>(&storage), length) != 0 ||
        ::listen(m_listen_fd, 16) != 0 ||
        getsockname(m_listen_fd, reinterpret_cast<struct sockaddr*>(&storage), &length) != 0)
        return false;
    m_port = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return true;
}

// Returns a copy made under the lock, so it can be called while serve is adding requests in
// another thread.
std::vector<std::string> HttpScriptPeer::requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Runs until m_stop is set or no connection has been handled for idle_ms. The idle time starts
// again when a connection ends, so a long one does not use it up.
void HttpScriptPeer::serve(int idle_ms)
{
    Clock::time_point last = Clock::now();
    while (!m_stop && ms_since(last) < idle_ms) {
        struct pollfd entry = {m_listen_fd, POLLIN, 0};
        if (poll(&entry, 1, kSliceMs) <= 0)
            continue;
        int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int on = 1;
        // Without TCP_NODELAY the system could hold back small writes and join pieces that the
        // script sends separately.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        PeerChannel* channel = m_factory ? m_factory(fd) : new PlainPeerChannel(fd);
        if (channel != nullptr && channel->start(kRequestWaitMs))
            serve_connection(channel, idle_ms);
        // The channel is deleted while its descriptor is still open, and serve closes the
        // descriptor itself, so a channel from the factory must not close it. A null channel just
        // drops the connection.
        delete channel;
        shutdown(fd, SHUT_WR);
        close(fd);
        last = Clock::now();
    }
}

void HttpScriptPeer::serve_connection(PeerChannel* channel, int idle_ms)
{
    // Outlives each request, so bytes of a following request that arrived early are still there
    // for the next round.
    std::string pending;
    for (;;) {
        const Answer& answer = m_answers[m_next];
        if (answer.read_request) {
            std::string raw;
            // Returning here leaves m_next alone, so the next connection gets the same answer
            // again.
            if (!read_request(channel, &pending, &raw))
                return;
            // A failed write turns logging off for good, but the request is still recorded and
            // answered.
            if (m_log_fd >= 0 && write(m_log_fd, raw.data(), raw.size()) < 0)
                m_log_fd = -1;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(raw);
        }
        // Moves on before playing, so an answer that breaks off is not repeated. With three
        // answers the index runs 0, 1, 2, 0.
        m_next = (m_next + 1) % m_answers.size();
        if (!play(channel, answer))
            return;
        if (answer.end == Answer::HOLD)
            wait_for_close(channel, idle_ms);
        if (answer.end != Answer::KEEP)
            return;
    }
}

// Waits up to kRequestWaitMs for more bytes and appends them; false when the
// client closed, failed or stayed silent, or the peer is stopping.
bool HttpScriptPeer::receive_more(PeerChannel* channel, std::string* pending)
{
    Clock::time_point start = Clock::now();
    while (!m_stop && ms_since(start) < kRequestWaitMs) {
        char buffer[65536];
        int got = channel->receive(buffer, sizeof buffer, kSliceMs);
        if (got < 0)
            return false;
        if (got > 0) {
            pending->append(buffer, size_t(got));
            return true;
        }
    }
    return false;
}

bool HttpScriptPeer::read_request(PeerChannel* channel, std::string* pending, std::string* raw)
{
    size_t head_end;
    while ((head_end = pending->find("\r\n\r\n")) == std::string::npos) {
        // The size is tested before each receive, so the head can pass the limit by at most one
        // buffer. The time limit applies to each wait, not to the request as a whole.
        if (pending->size() > kMaxHeadBytes || !receive_more(channel, pending))
            return false;
    }
    *raw = pending->substr(0, head_end + 4);
    pending->erase(0, head_end + 4);
    // The lower-case copy serves only the header lookup; raw keeps the bytes as the client sent
    // them.
    std::string head = lower(*raw);
    std::string value;
    // Takes count bytes of the body into raw.
    auto take = [&](size_t count) {
        while (pending->size() < count) {
            if (!receive_more(channel, pending))
                return false;
        }
        raw->append(*pending, 0, count);
        pending->erase(0, count);
        return true;
    };
    // Takes one line with its CR LF into raw; its text goes to *line.
    auto take_line = [&](std::string* line) {
        size_t end;
        while ((end = pending->find("\r\n")) == std::string::npos) {
            if (pending->size() > kMaxHeadBytes || !receive_more(channel, pending))
                return false;
        }
        *line = pending->substr(0, end);
        // The 2 covers the CR LF: for "1a" the end is 2, and 4 bytes move to raw.
        return take(end + 2);
    };
    if (header_value(head, "transfer-encoding", &value) && value == "chunked") {
        for (;;) {
            std::string line;
            if (!take_line(&line))
                return false;
            // The size is hexadecimal, and parsing stops at the first other character, so an
            // extension after ';' is ignored.
            uint64_t size = strtoull(line.c_str(), nullptr, 16);
            if (size == 0)
                break;
            // Takes the chunk with the CR LF behind it: size line "1a" means 26 bytes of data, so
            // 28 are taken.
            if (!take(size_t(size) + 2))
                return false;
        }
        std::string trailer;
        // After the last chunk come optional trailer lines and then an empty line. Reading through
        // that line keeps it out of the next request.
        do {
            if (!take_line(&trailer))
                return false;
        } while (!trailer.empty());
        return true;
    }
    uint64_t length = 0;
    // Without the header the length stays 0 and the request ends with its head. A value that is
    // not a plain number fails the request.
    if (header_value(head, "content-length", &value) && !parse_count(value, &length))
        return false;
    return take(size_t(length));
}

bool HttpScriptPeer::play(PeerChannel* channel, const Answer& answer)
{
    // Collects the text of successive send steps so that they leave in one write; split, pause,
    // body and file steps flush it first to keep the order.
    std::string queued;
    auto flush = [&]() {
        bool sent = channel->send_all(queued.data(), queued.size());
        queued.clear();
        return sent;
    };
    auto pause = [&](uint64_t ms) {
        Clock::time_point start = Clock::now();
        // Sleeps at most 10 ms at a time, so a long pause still ends soon after m_stop is set.
        while (!m_stop && uint64_t(ms_since(start)) < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms < 10 ? ms : 10));
    };
    for (const Step& step : answer.steps) {
        switch (step.kind) {
        case Step::SEND:
            queued += step.data;
            break;
        case Step::SPLIT:
        case Step::PAUSE:
            if (!flush())
                return false;
            // A split is a fixed pause of 20 ms, which gives the client time to read the first
            // part by itself.
            pause(step.kind == Step::SPLIT ? 20 : step.count);
            break;
        case Step::BODY: {
            if (!flush())
                return false;
            std::string piece(kPieceBytes, '\0');
            // The letters a to z repeat within a piece and start again at 'a' with each new piece.
            for (size_t i = 0; i < piece.size(); i++)
                piece[i] = char('a' + i % 26);
            for (uint64_t left = step.count; left != 0;) {
                // A count of 2500000 goes out as two pieces of 1048576 bytes and one of 402848.
                size_t n = left < piece.size() ? size_t(left) : piece.size();
                if (!channel->send_all(piece.data(), n))
                    return false;
                left -= n;
            }
            break;
        }
        case Step::FILE_DATA: {
            if (!flush())
                return false;
            int file = open(step.data.c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0)
                return false;
            std::string piece(kPieceBytes, '\0');
            ssize_t got;
            while ((got = read(file, &piece[0], piece.size())) > 0) {
                if (!channel->send_all(piece.data(), size_t(got)))
                    break;
            }
            close(file);
            // Only 0, the end of the file, is success. A read error leaves -1 and a failed send
            // leaves the size of the last piece, so both end the answer after the file is closed.
            if (got != 0)
                return false;
            break;
        }
        }
    }
    // Sends what the last send steps left queued.
    return flush();
}

// Reads and drops what the client sends until it closes, for at most idle_ms.
bool HttpScriptPeer::wait_for_close(PeerChannel* channel, int idle_ms)
{
    Clock::time_point start = Clock::now();
    while (!m_stop && ms_since(start) < idle_ms) {
        char buffer[4096];
        // Data and silence both keep the loop going; only a close or failure, reported as a
        // negative result, ends it early.
        if (channel->receive(buffer, sizeof buffer, kSliceMs) < 0)
            return true;
    }
    return false;
}
