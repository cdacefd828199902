// Table entries, created objects, record fields and record builders.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "cloud/stash/stash_archive.h"
#include "cloud/stash/stash_log.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

// Counts the entries made by enter_record; deleting an entry here does not lower it, unlike the
// two count members below, which follow the living objects.
StashEntryCounts stash_entry_counts;
StashSettings stash_settings;
int CreateXFile::count = 0;
int CreateDir::count = 0;

namespace {

// A process-wide list: what is still in it at exit is deleted then.
template <class T>
class ProcessList : public c_utils_list<T> {
public:
    ~ProcessList() override { delete_all(*this); }
};

}  // namespace

// Record numbers are stored low byte first, whatever the machine's own order: the bytes 34 12
// (hex) give 0x1234.
uint16_t stash_get_u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint64_t stash_get_u64(const uint8_t* p)
{
    uint64_t value = 0;
    // Starts at the highest byte, so that each shift makes room for the next lower one.
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

void stash_put_u16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void stash_put_u64(uint8_t* p, uint64_t value)
{
    for (int i = 0; i < 8; ++i, value >>= 8)
        p[i] = static_cast<uint8_t>(value);
}

// The entry owns its record block, and the texts it hands out point into it, so they end with the
// entry.
Content::~Content()
{
    ut_free(record_);
}

uint16_t Content::record_length() const
{
    return stash_get_u16(record_);
}

// Appends, so entries keep the order in which they were added.
void Content::set_entry_list(c_utils_list_base* list)
{
    list->append(this);
}

uint8_t* Content::record() const
{
    return record_;
}

// The texts' lengths sit in the last four bytes of the head.
const char* Content::first_text(unsigned head) const
{
    return reinterpret_cast<const char*>(record_ + head);
}

// An empty second text counts as none, as the record builders write it.
const char* Content::second_text(unsigned head) const
{
    if (stash_get_u16(record_ + head - 2) == 0)
        return nullptr;
    // The first text's stored length includes its terminator: "ab" counts 3, so the second text
    // starts 3 bytes behind the first.
    const char* text = first_text(head) + stash_get_u16(record_ + head - 4);
    return text[0] != '\0' ? text : nullptr;
}

// The list is built on first use, so it is ready even for a call made during static
// initialization.
c_utils_list<FileContent>& FileContent::entries()
{
    static ProcessList<FileContent> list;
    return list;
}

// Lets enter_record file an entry in the list of its type through the base class.
c_utils_list_base* FileContent::entry_list() const
{
    return &entries();
}

EnvVar::~EnvVar()
{
    ut_free(previous);
    ut_free(combined);
}

c_utils_list<EnvVar>& EnvVar::entries()
{
    static ProcessList<EnvVar> list;
    return list;
}

c_utils_list_base* EnvVar::entry_list() const
{
    return &entries();
}

c_utils_list<Command>& Command::entries()
{
    static ProcessList<Command> list;
    return list;
}

c_utils_list_base* Command::entry_list() const
{
    return &entries();
}

CreateList::CreateList(const char* path) : path_(ut_strdup(path)) {}

CreateList::~CreateList()
{
    ut_free(path_);
}

// Links the object in at the front, so a walk from the head meets the newest first. For nested
// directories that puts "a/b" before "a", the order rmdir needs. The old first element must be
// relinked before head.next is overwritten.
void CreateList::set_created_list(c_utils_list_base* list)
{
    next = list->head.next;
    prev = &list->head;
    list->head.next->prev = this;
    list->head.next = this;
}

namespace {

// The paths of the files made in this run: open addressing over owned
// copies, grown at half load.
class PathSet {
public:
    bool contains(const char* path) const
    {
        // Before the first insert there are no slots, and the mask in find needs a capacity above
        // 0.
        return slots_ != nullptr && slots_[find(path)] != nullptr;
    }

    void insert(const char* path)
    {
        // Keeps at least half of the slots empty, so find always meets an empty one and stops.
        // With 64 slots the 33rd path doubles the table.
        if ((used_ + 1) * 2 > capacity_)
            grow();
        size_t slot = find(path);
        // A path already in the set is left alone, so no second copy is made.
        if (slots_[slot] == nullptr) {
            slots_[slot] = ut_strdup(path);
            ++used_;
        }
    }

    void clear()
    {
        for (size_t i = 0; i < capacity_; ++i)
            ut_free(slots_[i]);
        ut_free(slots_);
        // Back to the unallocated state, from which the next insert starts again with 64 slots.
        slots_ = nullptr;
        capacity_ = 0;
        used_ = 0;
    }

private:
    static size_t hash(const char* text)
    {
        size_t value = 2166136261u;
        // The cast makes bytes above 127 count the same whether char is signed or not.
        for (; *text != '\0'; ++text)
            value = (value ^ static_cast<uint8_t>(*text)) * 16777619u;
        return value;
    }

    // The slot holding path, or the empty one where it would go.
    size_t find(const char* path) const
    {
        // Masking replaces a division and works because the capacity is a power of two. At 64
        // slots the mask is 63, and the probe after slot 63 goes on at 0.
        size_t slot = hash(path) & (capacity_ - 1);
        while (slots_[slot] != nullptr && strcmp(slots_[slot], path) != 0)
            slot = (slot + 1) & (capacity_ - 1);
        return slot;
    }

    void grow()
    {
        char** old = slots_;
        size_t old_capacity = capacity_;
        capacity_ = capacity_ == 0 ? 64 : capacity_ * 2;
        slots_ = static_cast<char**>(ut_malloc_or_die(capacity_ * sizeof(char*)));
        memset(slots_, 0, capacity_ * sizeof(char*));
        // find already works on the new table here. The strings move over by pointer, so just the
        // old array is freed.
        for (size_t i = 0; i < old_capacity; ++i) {
            if (old[i] != nullptr)
                slots_[find(old[i])] = old[i];
        }
        ut_free(old);
    }

    char** slots_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

// Kept apart from the list of CreateXFile objects: a path stays known after its object is deleted,
// until forget_made.
PathSet made_paths;

}  // namespace

CreateXFile::CreateXFile(const char* path, const char* saved) : CreateList(path), saved_(ut_strdup(saved))
{
    made_paths.insert(path);
    ++count;
}

bool CreateXFile::made(const char* path)
{
    return made_paths.contains(path);
}

void CreateXFile::forget_made()
{
    made_paths.clear();
}

CreateXFile::~CreateXFile()
{
    ut_free(saved_);
    --count;
}

c_utils_list<CreateXFile>& CreateXFile::entries()
{
    static ProcessList<CreateXFile> list;
    return list;
}

c_utils_list_base* CreateXFile::created_list() const
{
    return &entries();
}

// Deletes the file or, when an earlier one was set aside as saved_, moves that back to the path.
// In the second case the result of the unlink does not count, since the rename replaces whatever
// is left there.
int CreateXFile::remove()
{
    int result = ut_unlink(path_);
    if (saved_ == nullptr)
        return result;
    if (ut_rename(saved_, path_) != 0)
        return log_errno(STASH_MSG_WRITE_FILE, saved_, errno) - 1;
    // Dropped after the move alone; when the rename fails the object still knows where the saved
    // file lies.
    ut_free(saved_);
    saved_ = nullptr;
    return 0;
}

CreateDir::CreateDir(const char* path) : CreateList(path)
{
    ++count;
}

CreateDir::~CreateDir()
{
    --count;
}

c_utils_list<CreateDir>& CreateDir::entries()
{
    static ProcessList<CreateDir> list;
    return list;
}

c_utils_list_base* CreateDir::created_list() const
{
    return &entries();
}

// Repeats while interrupted. rmdir refuses a directory that is not empty, so its contents have to
// be removed first.
int CreateDir::remove()
{
    int result;
    do {
        result = rmdir(path_);
    } while (result != 0 && errno == EINTR);
    return result;
}

namespace {

// Lengths of a record's texts, terminators included; 0 for none.
size_t text_size(const char* text)
{
    // A null and an empty text both give 0, which is how a missing second text is stored; "ab"
    // gives 3.
    return text != nullptr && *text != '\0' ? strlen(text) + 1 : 0;
}

// A record block of head bytes plus the two texts, with its length, type
// and flag; NULL when the first text is empty or the total is too long.
uint8_t* new_record(unsigned head, uint8_t type, uint8_t flag, const char* first, const char* second)
{
    size_t first_size = text_size(first);
    size_t second_size = text_size(second);
    size_t total = head + first_size + second_size;
    // Checked before the sizes are narrowed to the 16-bit fields below.
    if (first_size == 0 || total > STASH_MAX_RECORD)
        return nullptr;
    uint8_t* record = static_cast<uint8_t*>(ut_malloc(total));
    if (record == nullptr) {
        log_message(STASH_MSG_NO_MEMORY);
        return nullptr;
    }
    // Zeroes the head, so fields not written here read as 0 until a caller fills them.
    memset(record, 0, head);
    stash_put_u16(record, static_cast<uint16_t>(total));
    record[2] = type;
    record[3] = flag;
    stash_put_u16(record + head - 4, static_cast<uint16_t>(first_size));
    stash_put_u16(record + head - 2, static_cast<uint16_t>(second_size));
    memcpy(record + head, first, first_size);
    if (second_size > 0)
        memcpy(record + head + first_size, second, second_size);
    return record;
}

}  // namespace

uint8_t* make_file_record(uint8_t type, uint8_t mode, const char* name, const char* destination, uint64_t size)
{
    uint8_t* record = new_record(STASH_FILE_HEAD, type, mode, name, destination);
    // The size takes bytes 12 to 19 of the head, a field the other records do not fill.
    if (record != nullptr)
        stash_put_u64(record + 12, size);
    return record;
}

uint8_t* make_env_record(uint8_t flag, const char* name, const char* value)
{
    return new_record(STASH_ENTRY_HEAD, STASH_RECORD_ENV, flag, name, value);
}

uint8_t* make_command_record(const char* program, const char* arguments)
{
    return new_record(STASH_ENTRY_HEAD, STASH_RECORD_COMMAND, 0, program, arguments);
}

// Returns a new block the caller must free. "a" and "b" give "a/b", as do "a/" and "b"; a null or
// empty directory gives the name alone.
char* stash_join_path(const char* directory, const char* name)
{
    size_t length = directory != nullptr ? strlen(directory) : 0;
    bool separator = length > 0 && directory[length - 1] != '/';
    char* path = static_cast<char*>(ut_malloc_or_die(length + separator + strlen(name) + 1));
    if (length > 0)
        memcpy(path, directory, length);
    if (separator)
        path[length++] = '/';
    strcpy(path + length, name);
    return path;
}

// Takes over the record in every case: the new entry owns it, or it is freed for an unknown type.
// The class follows the type argument, not the type byte inside the record.
Content* enter_record(uint8_t* record, uint8_t type)
{
    Content* entry;
    switch (type) {
    case STASH_RECORD_FILE:
    case STASH_RECORD_OPTIONAL:
        entry = new FileContent(record);
        ++stash_entry_counts.files;
        break;
    case STASH_RECORD_ENV:
        entry = new EnvVar(record);
        ++stash_entry_counts.environment;
        break;
    case STASH_RECORD_COMMAND:
        entry = new Command(record);
        ++stash_entry_counts.commands;
        break;
    default:
        ut_free(record);
        log_message(STASH_MSG_NO_MEMORY);
        return nullptr;
    }
    entry->set_entry_list(entry->entry_list());
    return entry;
}

// Returns 1 or 0. After 0 the record has already been freed, so the caller must not free it again.
int make_entry_from_record(uint8_t* record, uint8_t type)
{
    return enter_record(record, type) != nullptr;
}
