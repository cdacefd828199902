// MultiTic: several tics read as one merged table of contents.
#include "unixdist/setupkit/tic/tic.h"

// Reads several tics as one: one member Tic is made per distinct path, load_toc merges their
// tables into toc_, and select and space query that merged table through an option mask. The base
// gets a null path, so it opens no file itself. Members sit in a map, so they are asked in path
// order, not in the order given. All of them borrow the same key bytes, which must outlive this
// object.
MultiTic::MultiTic(const std::vector<std::string>& paths, bool verbose_, const uint8_t* key_,
                   size_t key_length_)
    : Tic(nullptr, verbose_, key_, key_length_)
{
    for (const std::string& member_path : paths)
        if (!members.count(member_path))
            members.emplace(member_path, std::make_unique<Tic>(member_path.c_str(), verbose_,
                                                               key_, key_length_));
}

MultiTic::~MultiTic()
{
    members.clear();
}

int MultiTic::validate()
{
    for (auto& member : members) {
        int result = member.second->validate();
        if (result != 0)
            return result;
    }
    return 0;
}

int MultiTic::load_toc(bool force)
{
    // A filled table counts as loaded, so repeated calls from select and space cost nothing.
    if (!force && !toc_.entries.empty())
        return 0;
    for (auto& member : members) {
        int result = member.second->load_toc(force);
        if (result != 0)
            return result;
        TicToc::merge(toc_, member.second->toc());
    }
    return 0;
}

Tic* MultiTic::stream_member(const std::string& entry_path)
{
    for (auto& member : members) {
        const TicTocEntry* entry = member.second->find_entry(entry_path);
        // The entry must have a stream in this very member; another tic may list the same path
        // with offset 0.
        if (member.second->descriptor() >= 0 && entry && entry->offset != 0)
            return member.second.get();
    }
    return nullptr;
}

int MultiTic::open_entry(const std::string& entry_path)
{
    for (auto& member : members) {
        int descriptor = member.second->open_entry(entry_path);
        if (descriptor != -1)
            return descriptor;
    }
    return -1;
}

bool MultiTic::select(TicToc& out, const std::string& text, bool include_all)
{
    if (load_toc(false) != 0) {
        tic_fail(1479);
        return setupkit_failure_code != 0;
    }
    // The mask comes from the merged options, so it must be taken after load_toc.
    uint64_t mask = TicOptions::mask_of(toc_.options, text);
    for (const auto& [entry_path, entry] : toc_.entries) {
        // One shared bit is enough: a select_mask of 6 matches a mask of 2 but not 1.
        if (!(include_all || entry.offset != 0) || (entry.select_mask & mask) == 0)
            continue;
        auto existing = out.entries.find(entry_path);
        if (existing == out.entries.end())
            out.entries.emplace(entry_path, entry);
        else if (existing->second.offset == 0)
            existing->second = entry;
    }
    // The code is process-wide, so an earlier failure elsewhere also makes this true.
    return setupkit_failure_code != 0;
}

uint64_t MultiTic::space(const std::string& text)
{
    if (load_toc(false) != 0) {
        tic_fail(1508);
        return 0;
    }
    uint64_t mask = TicOptions::mask_of(toc_.options, text);
    uint64_t sum = 0;
    for (const auto& entry : toc_.entries)
        if (entry.second.offset != 0 && (entry.second.select_mask & mask) != 0)
            sum += entry.second.size;
    return sum;
}
