/*
 * Turns the command line into a command object, lets that object take its options, and runs it.
 * The first word picks the class; the remaining words become args, from which parse_option strips
 * leading options until only the operands are left for run. Option parsing climbs the class
 * hierarchy, each class trying its own words before asking its base. The work on containers is
 * done by Tic and MultiTic, and any nonzero result ends as exit status 255.
 */
#include "unixdist/setupkit/setupkit_commands.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "unixdist/setupkit/install_progress.h"
#include "unixdist/setupkit/tic/tic.h"
#include "unixdist/setupkit/tic/tic_key.h"
#include "utils/etc/ut_stricmp.h"
#include "utils/ut_syscall.h"
#include "utils/ut_version_block.h"

namespace {

const char kBanner[] = "Veltrix Install Utility Version 12.0.1.4224";

// The container key for one command, zeroed when it ends.
struct CommandKey {
    uint8_t bytes[TIC_KEY_BUFFER];
    size_t length;
    CommandKey() : length(tic_build_key(bytes)) {}
    // explicit_bzero is used because a plain memset on an object about to die may be optimized
    // away, leaving the key in memory.
    ~CommandKey() { explicit_bzero(bytes, sizeof bytes); }
};

}  // namespace

// The end of the chain of parse_option calls: a word no class has claimed is no option, and
// parsing stops there.
bool Command::parse_option(size_t)
{
    return false;
}

// Leaves the value at the front of args, where parse_command_line removes it just as it removes a
// flag. With no value the field is unchanged and args is empty, which the caller recognizes. The
// erase invalidates the callers' reference to the front word, so they must not use it afterwards.
bool Command::take_value(std::string& field)
{
    args.erase(args.begin());
    if (!args.empty())
        field = args.front();
    return true;
}

void Command::print_usage(const char* line)
{
    fprintf(stderr, "%s\n", kBanner);
    fputs(line, stderr);
}

bool CommandWithDirectory::parse_option(size_t position)
{
    const std::string& word = args.front();
    if (word == "-d" || word == "--directory")
        return take_value(directory);
    return Command::parse_option(position);
}

bool CommandWithOptions::parse_option(size_t position)
{
    const std::string& word = args.front();
    if (word == "-o" || word == "--options")
        return take_value(options);
    return CommandWithDirectory::parse_option(position);
}

bool CommandList::parse_option(size_t position)
{
    const std::string& word = args.front();
    if (word == "-a" || word == "--all") {
        // The flag stays in args; removing it here would also cost the word after it, since the
        // caller erases the front word on success.
        all = true;
        return true;
    }
    return CommandWithOptions::parse_option(position);
}

bool CommandInstall::parse_option(size_t position)
{
    const std::string& word = args.front();
    if (word == "-l" || word == "--log")
        return take_value(log);
    if (word == "-b" || word == "--backup")
        return take_value(backup);
    return CommandWithOptions::parse_option(position);
}

void CommandVersion::usage()
{
    print_usage("usage: version <parameter> <file>\n");
}

void CommandValidate::usage()
{
    print_usage("usage: validate <tic> [<tic> [...]]\n");
}

void CommandSpace::usage()
{
    print_usage("usage: space [-d <install_dir>] [-o <options>] <tic> [<tic> [...]]\n");
}

void CommandOptions::usage()
{
    print_usage("usage: options [-d <install_dir>] <tic> [<tic> [...]]\n");
}

void CommandList::usage()
{
    print_usage("usage: list [-a] [-d <install_dir>] [-o <options>] <tic> [<tic> [...]]\n");
}

void CommandInstall::usage()
{
    print_usage("usage: install [-l <log>] [-b <backup_dir>] [-d <install_dir>] [-o <options>] "
                "<tic> [<tic> [...]]\n");
}

void CommandUsage::usage()
{
    fprintf(stderr, "%s\n", kBanner);
    fprintf(stderr, "usage: %s <command> [options] [args [...]]\n",
            args.empty() ? "setupkit" : args.front().c_str());
}

int CommandUsage::run()
{
    usage();
    return 0;
}

int CommandList::run()
{
    MultiTic tics(args, false, nullptr, 0);
    TicToc selected;
    tics.select(selected, options, all);
    for (const auto& entry : selected.entries)
        puts(entry.first.c_str());
    return 0;
}

int CommandSpace::run()
{
    MultiTic tics(args, false, nullptr, 0);
    printf("%llu\n", (unsigned long long)tics.space(options));
    return 0;
}

// Prints each option's name and a number on one line. An option with an anchor gets 0 if the
// anchor's entry is absent, or if its path does not start with # and its offset is 0. Otherwise a
// named option gets 6, lowered to 2 as soon as one selected entry without a leading # has both
// offset and all_bits equal to 0.
int CommandOptions::run()
{
    MultiTic tics(args, false, nullptr, 0);
    tics.load_toc(false);
    const TicToc& toc = tics.toc();
    for (const auto& option : toc.options.options) {
        const std::string& name = option.first;
        auto anchor = toc.options.anchors.find(name);
        bool qualifies = true;
        if (anchor != toc.options.anchors.end()) {
            auto entry = toc.entries.find(anchor->second);
            qualifies = entry != toc.entries.end() &&
                        (anchor->second.compare(0, 1, "#") == 0 || entry->second.offset != 0);
        }
        int flag = 0;
        if (qualifies && !name.empty()) {
            TicToc selected;
            tics.select(selected, name, true);
            flag = 6;
            for (const auto& [entry_path, entry] : selected.entries)
                if (entry_path.compare(0, 1, "#") != 0 && entry.offset == 0 && entry.all_bits == 0) {
                    flag = 2;
                    break;
                }
        }
        printf("%s %d ", name.c_str(), flag);
    }
    printf("\n");
    return 0;
}

int CommandValidate::run()
{
    CommandKey key;
    for (const std::string& path : args) {
        // Each container gets its own Tic, and the first that fails to open or validate ends the
        // command.
        Tic tic(nullptr, false, key.bytes, key.length);
        if (tic.open(path.c_str()) != 0 || tic.validate() != 0)
            return -1;
    }
    return 0;
}

int CommandVersion::run()
{
    if (args.size() < 2) {
        usage();
        return -1;
    }
    std::unique_ptr<a_version_block> block(new a_version_block);
    if (a_version_block::read_file(args[1].c_str(), block.get(), 1) != 1)
        return -1;
    const char* value = block->get_value(args[0].c_str());
    if (!value)
        return -1;
    puts(value);
    return 0;
}

int CommandInstall::run()
{
    if (args.empty()) {
        usage();
        return -1;
    }
    // The directory is changed before the log and the containers are opened, so relative paths
    // given for them are resolved from the install directory.
    if (!directory.empty() && ut_chdir(directory.c_str()) != 0)
        return -1;
    FILE* log_file = nullptr;
    if (!log.empty() && !(log_file = ut_fopen(log.c_str(), "w")))
        return -1;
    InstallProgress progress;
    progress.clear();
    CommandKey key;
    int result = -1;
    {
        // The inner scope ends the MultiTic's life before the log is closed, since it holds the
        // log pointer. The key and the progress object are declared outside so that they outlive
        // it.
        SetupkitTic tics(args, true, key.bytes, key.length);
        tics.set_log(log_file);
        if (tics.validate() == 0) {
            // The total is computed with the same options as the install, so that the percentage
            // is measured against the files being installed.
            progress.total = tics.space(options);
            tics.progress = &progress;
            result = tics.install(options, backup) == 0 ? 0 : -1;
        }
    }
    if (log_file) {
        // Buffered output may fail only when it is flushed, so a failed close also turns a
        // successful install into a failure.
        if (result == 0 && fputs("ok\n", log_file) == EOF)
            result = -1;
        if (fclose(log_file) != 0)
            result = -1;
    }
    progress.finish();
    return result;
}

CommandLine parse_command_line(int argc, char** argv)
{
    CommandLine line;
    std::vector<std::string> rest;
    for (int i = 2; i < argc; i++)
        rest.emplace_back(argv[i]);
    if (argc >= 2) {
        const char* word = argv[1];
        if (ut_stricmp(word, "install") == 0)
            line.command.reset(new CommandInstall(rest));
        else if (ut_stricmp(word, "list") == 0)
            line.command.reset(new CommandList(rest));
        else if (ut_stricmp(word, "options") == 0)
            line.command.reset(new CommandOptions(rest));
        else if (ut_stricmp(word, "space") == 0)
            line.command.reset(new CommandSpace(rest));
        else if (ut_stricmp(word, "validate") == 0)
            line.command.reset(new CommandValidate(rest));
        else if (ut_stricmp(word, "version") == 0)
            line.command.reset(new CommandVersion(rest));
    }
    // Reached for an unknown word or none at all. The usage command gets the whole argument vector
    // because it prints the program name from its front.
    if (!line.command)
        line.command.reset(new CommandUsage(std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0))));
    Command& command = *line.command;
    // For install -d /x a.tic, args shrinks from three words to two in take_value, then the erase
    // below removes /x, and a.tic stops the loop. With -d alone args becomes empty and the value
    // is reported missing. A trailing -a does not shrink args, so it is not mistaken for that
    // case.
    while (!command.args.empty()) {
        size_t before = command.args.size();
        if (!command.parse_option(0))
            break;
        // A value option removed its own word; its value must follow.
        if (command.args.size() < before && command.args.empty()) {
            line.missing_value = true;
            break;
        }
        command.args.erase(command.args.begin());
    }
    return line;
}

int setupkit_dispatch(int argc, char** argv)
{
    CommandLine line = parse_command_line(argc, argv);
    if (line.missing_value) {
        line.command->usage();
        return 255;
    }
    return line.command->run() == 0 ? 0 : 255;
}
