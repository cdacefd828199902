/*
 * Formats one version block as text on a sink. probe_print_file_report chooses the printers from
 * the key and the flags. The key and summary printers look values up through probe_block_value and
 * put fallback text where it gives null; the list and dump printers read the block's arrays
 * directly.
 */
#include "probe_report.h"

#include <cstring>
#include <strings.h>

#include "probe_text_table.h"
#include "utils/etc/ut_stricmp.h"

namespace {

bool printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7e;
}

const char* value_or(const a_version_block* block, const char* key, const char* fallback)
{
    const char* value = probe_block_value(block, key);
    return value != nullptr ? value : fallback;
}

const char* build_type(const a_version_block* block)
{
    const char* value = probe_block_value(block, probe_text(PT_BUILD_TYPE_KEY));
    if (value != nullptr) {
        // A digit must be the whole value, a word only its beginning, in either case: "Debug-x"
        // gives debug, while "10" matches nothing and gets the placeholder.
        if (strcmp(value, "0") == 0 || strncasecmp(value, "debug", 5) == 0)
            return "debug";
        if (strcmp(value, "1") == 0 || strncasecmp(value, "production", 10) == 0)
            return "production";
    }
    return probe_text(PT_PLACEHOLDER);
}

void print_key(a_probe_sink* sink, const char* name, const a_version_block* block, const char* key, bool list)
{
    const char* value = value_or(block, key, probe_text(PT_PLACEHOLDER));
    if (list)
        probe_printf(sink, "%s:\n    %s: %s\n", name, key, value);
    else
        probe_printf(sink, "%s: %s\n", name, value);
}

void print_list(a_probe_sink* sink, const char* name, const a_version_block* block, bool list_all)
{
    if (name != nullptr)
        probe_printf(sink, "%s:\n", name);
    for (uint32_t i = 0; i < block->key_count; ++i) {
        const a_version_entry& e = block->entries[i];
        // An entry without a separator has been cleared, so it has no value to show.
        if (!printable((unsigned char)e.key[0]) || e.separator == nullptr)
            continue;
        if (!list_all && ut_stricmp(e.key, probe_text(PT_HIDDEN_KEY)) == 0)
            continue;
        probe_printf(sink, "\t%-15s: %s\n", e.key, e.value);
    }
    sink->put_text(sink, "\tOPTS           :\n");
}

void print_summary(a_probe_sink* sink, const char* name, const a_version_block* block)
{
    probe_printf(sink, "%s: ", name);
    for (int i = PT_SUMMARY_1; i <= PT_SUMMARY_10; ++i) {
        const char* key = probe_text((probe_text_id)i);
        // These two keys show "?" when they have no value; the others in the range fall back to
        // the key text itself.
        bool unknown = i == PT_SUMMARY_2 || i == PT_SUMMARY_10;
        probe_printf(sink, "%s ", value_or(block, key, unknown ? "?" : key));
    }
    probe_printf(sink, "%s %s\n", value_or(block, probe_text(PT_SUMMARY_11), "?"), build_type(block));
}

void print_dump(a_probe_sink* sink, const a_version_block* block)
{
    // Two rows per area, hexadecimal then characters: the bytes 41 and 07 (hex) appear as 41 and
    // 07, then as 'A' and 007, because an unprintable byte is written as three decimal digits.
    for (uint32_t i = 0; i < block->extension_count; ++i) {
        const a_version_area& a = block->extensions[i];
        const unsigned char* bytes = (const unsigned char*)a.area;
        probe_printf(sink, " %c[%2d]", *a.letter, (int)a.length);
        for (uint32_t k = 0; k < a.length; ++k)
            probe_printf(sink, "  %.2X", bytes[k]);
        sink->put_text(sink, "\n     >");
        for (uint32_t k = 0; k < a.length; ++k) {
            if (printable(bytes[k]))
                probe_printf(sink, " '%c'", bytes[k]);
            else
                probe_printf(sink, " %.3d", bytes[k]);
        }
        sink->put_char(sink, '\n');
    }
}

}  // namespace

const char* probe_block_value(const a_version_block* block, const char* key)
{
    int i = block->find_key(key);
    return i < 0 || block->entries[i].separator == nullptr ? nullptr : block->entries[i].value;
}

void probe_print_file_report(a_probe_sink* sink, const char* name, const a_version_block* block,
                             const char* key, bool list, bool list_all, bool dump)
{
    const char* shown = name != nullptr ? name : "\t";
    bool listing = list || list_all;
    // Filling in the key here also suppresses the summary below, which needs a null key.
    if (key == nullptr && dump && !listing)
        key = probe_text(PT_EXTENSIONS_KEY);
    if (key != nullptr)
        print_key(sink, shown, block, key, list);
    // Gets the name as passed, not the tab, so that a null name drops the heading line.
    if (listing)
        print_list(sink, name, block, list_all);
    if (key == nullptr && !listing)
        print_summary(sink, shown, block);
    if (dump)
        print_dump(sink, block);
    if (listing || dump)
        sink->put_char(sink, '\n');
}
