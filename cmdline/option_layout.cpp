// Usage forms, name-column texts and the wrapping of help texts.
#include <cctype>
#include <ostream>
#include <sstream>

#include "cmdline/option.h"
#include "utils/locale/ut_locale.h"

namespace {

// The cast matters for bytes above 0x7f: std::isspace is undefined for negative values other than
// EOF.
bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

unsigned columns_of(size_t length) { return length == 1 ? 1 : 2; }

void write_blanks(std::ostream& stream, size_t count) {
    for (size_t i = 0; i < count; ++i) stream << ' ';
}

}  // namespace

// A null charset counts as single-byte here.
bool Option::multibyte() const { return charset && charset->max_bytes > 1; }

// The length is capped at the bytes left, so a character cut off at the end of the text is not
// read past it. pos must lie before the end: at the end a multibyte charset would give 0, and a
// loop stepping by the result would stand still.
size_t Option::charLength(const std::string& text, size_t pos) const {
    if (!multibyte()) return 1;
    size_t length = charset->trail_count(static_cast<uint8_t>(text[pos])) + 1;
    size_t left = text.size() - pos;
    return length < left ? length : left;
}

unsigned Option::displayWidth(const std::string& text) const {
    if (!multibyte()) return static_cast<unsigned>(text.size());
    unsigned width = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = charLength(text, pos);
        width += columns_of(length);
        pos += length;
    }
    return width;
}

// Lays text out in lines of at most width columns and pads them with blanks, the last one too, so
// that a following column lines up. Text is taken by value because the loop erases what it has
// written. With a null charset the loop is skipped and the text goes out whole, its newlines kept.
void Option::printWrapped(std::ostream& stream, const std::string& indent, std::string text,
                          unsigned continuationIndent, unsigned width) const {
    // At least 2, so that limit is 1 or more and a pass can take a character; width 0 would also
    // wrap around in the subtraction.
    if (width < 2) width = 2;
    const size_t limit = width - 1;
    while (charset && (text.size() > limit || text.find('\n') != std::string::npos)) {
        // The longest head of whole characters that fits, up to a newline.
        size_t cut = 0;
        unsigned cols = 0;
        while (cut < text.size() && text[cut] != '\n') {
            size_t length = charLength(text, cut);
            cut += length;
            cols += columns_of(length);
            // Tested after adding, so a two-column character may end one past limit. That still
            // fits in width and just leaves no blank behind it.
            if (cols >= limit) break;
        }
        // Break at the last white space of the head, unless it has none.
        if (cut >= limit && cols > 0 && cut < text.size()) {
            // Starts at the character after the head: if that is white space, the whole head
            // stays. With width 64, 40 b's, a blank and 23 c's are first cut at 63, then moved
            // back to the blank at 40.
            size_t pos = cut;
            unsigned c = cols;
            while (c > 0 && !is_white(text[pos])) {
                // Multibyte text can't be stepped through backwards, so the start of the previous
                // character is found by walking from the beginning.
                size_t previous = 0;
                for (size_t p = 0; p < pos; p += charLength(text, p)) previous = p;
                c -= columns_of(pos - previous);
                pos = previous;
            }
            // With c at 0 there is no break point after the line's start, and the word is split at
            // the full head instead.
            if (c > 0) {
                cut = pos;
                cols = c;
            }
        }
        stream.write(text.data(), static_cast<std::streamsize>(cut));
        if (cols < width) write_blanks(stream, width - cols);
        while (cut < text.size() && is_white(text[cut])) cut += charLength(text, cut);
        // The white space skipped above includes newlines, so "First line.\n\n   Second" gives a
        // single line break and no leading blanks.
        text.erase(0, cut);
        if (text.empty()) return;
        stream << '\n' << std::flush << indent;
        write_blanks(stream, continuationIndent);
    }
    // Empty text gets no padding either.
    if (text.empty()) return;
    stream << text;
    unsigned used = displayWidth(text);
    if (used < width) write_blanks(stream, width - used);
}

void Option::printUsage(std::ostream& stream, const std::string& aliasList) const {
    stream << (aliasList.empty() ? key : aliasList);
}

// Must measure the same text that printHelp writes, or the columns shift.
unsigned Option::nameWidth(const std::string& aliasList) const {
    return displayWidth(aliasList.empty() ? key : aliasList);
}

void Option::printHelp(std::ostream& stream, const std::string& indent,
                       const std::string& aliasList, unsigned nameColumn,
                       unsigned descriptionWidth) const {
    printHelpEntry(stream, indent, aliasList.empty() ? key : aliasList, description, nameColumn,
                   descriptionWidth);
}

// The padding of the name's last line brings the stream to nameColumn, where the description
// starts. Its continuation lines are indented by the same amount.
void Option::printHelpEntry(std::ostream& stream, const std::string& indent,
                            const std::string& nameText, const std::string& descriptionText,
                            unsigned nameColumn, unsigned descriptionWidth) const {
    stream << indent;
    printWrapped(stream, indent, nameText, 0, nameColumn);
    printWrapped(stream, indent, descriptionText, nameColumn, descriptionWidth);
    stream << '\n' << std::flush;
}

// A default value makes the argument optional, hence the brackets: "[<command>]". An argName that
// has its own angle brackets gets a second pair, as in "-tto <<num>>".
void OptionWithArguments::printUsageForm(std::ostream& stream, const std::string& aliasList,
                                         bool repeatable) const {
    const bool optional = !defaultValue.isNull();
    if (optional) stream << '[';
    if (!aliasList.empty()) stream << aliasList << ' ';
    stream << '<' << (argName.empty() ? key : argName) << '>';
    if (repeatable) stream << " [...]";
    if (optional) stream << ']';
}

void OptionWithArguments::printUsage(std::ostream& stream, const std::string& aliasList) const {
    printUsageForm(stream, aliasList, argCount == OPTION_ARGS_UNBOUNDED);
}

// Repeatable whatever its argCount, since the switch itself may be given again.
void OptionMultiWithArguments::printUsage(std::ostream& stream,
                                          const std::string& aliasList) const {
    printUsageForm(stream, aliasList, true);
}

// Unlike the usage form, the name stands without added angle brackets: "-tto <num>" for a switch,
// "command (=null)" for a positional with a default.
std::string OptionWithArguments::helpName(const std::string& aliasList) const {
    const std::string& name = argName.empty() ? key : argName;
    std::string text;
    if (!aliasList.empty()) {
        text = aliasList;
        if (!name.empty()) text += ' ';
    }
    text += name;
    if (!defaultValue.isNull()) text += " (=" + option_value_text(defaultValue, ",", "=") + ")";
    return text;
}

unsigned OptionWithArguments::nameWidth(const std::string& aliasList) const {
    return displayWidth(helpName(aliasList));
}

void OptionWithArguments::printHelp(std::ostream& stream, const std::string& indent,
                                    const std::string& aliasList, unsigned nameColumn,
                                    unsigned descriptionWidth) const {
    // The allowed values join the description before layout, so they wrap together with it.
    std::ostringstream text;
    text << description;
    if (!allowedValues.empty()) {
        text << ": ";
        OptionValuePrinter(text, ", ", "=").visitList(allowedValues);
    }
    printHelpEntry(stream, indent, helpName(aliasList), text.str(), nameColumn, descriptionWidth);
}
