// Archive tables of contents: the input read as an archive, as the
// extractor and the lister read one; the records taken, rebuilt from their
// fields by the writer's builders, read back to the same fields.
#include "cloud/stash/stash_archive.h"
#include "cloud/stash/stash_seam.h"
#include "fuzz/fuzz_check.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_test_dir.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The log lands in the working folder.
const TestDir& dir() {
    static TestDir d;
    static bool entered = d.ok() && chdir(d.path("").c_str()) == 0;
    FUZZ_CHECK(entered);
    return d;
}

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

std::string field(const char* s) { return s != nullptr ? std::string(s) + '\0' : std::string("<none>"); }

// The fields of every entry, in list order, and the records the writer's
// builders make of them (the same fields, each text in a field of its own
// length).
struct Table {
    std::vector<std::string> fields;
    std::string records;
};

void add_record(Table* t, uint8_t* record) {
    FUZZ_CHECK(record != nullptr);
    t->records.append(reinterpret_cast<const char*>(record), stash_get_u16(record));
    ut_free(record);
}

Table current_table() {
    Table t;
    c_utils_iter<FileContent> files(&FileContent::entries());
    while (FileContent* f = files.next()) {
        t.fields.push_back(std::string(1, char(f->type())) + char(f->mode()) + field(f->name()) + field(f->destination()) +
                           std::to_string(f->data_offset()) + "/" + std::to_string(f->size()));
        uint8_t* record = make_file_record(f->type(), f->mode(), f->name(), text_or_empty(f->destination()), f->size());
        if (record != nullptr)
            stash_put_u64(record + 4, f->data_offset());
        add_record(&t, record);
    }
    c_utils_iter<EnvVar> variables(&EnvVar::entries());
    while (EnvVar* e = variables.next()) {
        t.fields.push_back(std::string(1, char(e->flag())) + field(e->name()) + field(e->value()));
        add_record(&t, make_env_record(e->flag(), e->name(), text_or_empty(e->value())));
    }
    c_utils_iter<Command> commands(&Command::entries());
    while (Command* c = commands.next()) {
        // A command's flag byte carries nothing; the builder writes 0.
        t.fields.push_back(field(c->program()) + field(c->arguments()));
        add_record(&t, make_command_record(c->program(), text_or_empty(c->arguments())));
    }
    return t;
}

std::string le64(uint64_t v) {
    std::string s(8, '\0');
    stash_put_u64(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    dir().write("archive.bin", std::string(reinterpret_cast<const char*>(data), size));
    stash_reset_state();
    if (load_table_of_contents("archive.bin", true) == 1) {
        TableOfContents* table = stash_existing_table_of_contents();
        FUZZ_CHECK(table != nullptr && table->fd >= 0 && table->size == int64_t(size));
        FUZZ_CHECK(table->table_offset >= 0 && table->table_offset <= table->size);
        const Table first = current_table();
        table->close();
        // Written anew by the builders, the table reads back the same.
        const std::string archive = "STUB" + first.records + std::string(4, '\0') + std::string("VTRX_TOC\0", 9) + le64(4);
        dir().write("again.bin", archive);
        stash_reset_state();
        FUZZ_CHECK(load_table_of_contents("again.bin", true) == 1);
        FUZZ_CHECK(current_table().fields == first.fields);
        stash_existing_table_of_contents()->close();
    } else {
        FUZZ_CHECK(FileContent::entries().first() == nullptr && EnvVar::entries().first() == nullptr &&
                   Command::entries().first() == nullptr);
    }
    stash_reset_state();
    return 0;
}
