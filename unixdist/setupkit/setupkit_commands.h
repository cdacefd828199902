#ifndef SETUPKIT_COMMANDS_H
#define SETUPKIT_COMMANDS_H
// The commands of setupkit and the command line that chooses one.
#include <memory>
#include <string>
#include <vector>

class Command {
public:
    explicit Command(std::vector<std::string> words) : args(std::move(words)) {}
    virtual ~Command() = default;
    virtual void usage() {}
    virtual int run() { return -1; }
    // Offered the first word of args: false when it is no option of the
    // command; else records it and removes the option word (a value option)
    // or leaves it for the caller to remove (a flag).
    virtual bool parse_option(size_t position);

    std::vector<std::string> args;

protected:
    // Removes the option word and stores the value that follows, if any.
    bool take_value(std::string& field);
    // The banner, then one usage line, on standard error.
    static void print_usage(const char* line);
};

class CommandWithDirectory : public Command {
public:
    using Command::Command;
    bool parse_option(size_t position) override;
    std::string directory;
};

class CommandWithOptions : public CommandWithDirectory {
public:
    using CommandWithDirectory::CommandWithDirectory;
    bool parse_option(size_t position) override;
    std::string options;
};

class CommandInstall : public CommandWithOptions {
public:
    using CommandWithOptions::CommandWithOptions;
    void usage() override;
    int run() override;
    bool parse_option(size_t position) override;
    std::string backup;
    std::string log;
};

class CommandList : public CommandWithOptions {
public:
    using CommandWithOptions::CommandWithOptions;
    void usage() override;
    int run() override;
    bool parse_option(size_t position) override;
    bool all = false;
};

class CommandSpace : public CommandWithOptions {
public:
    using CommandWithOptions::CommandWithOptions;
    void usage() override;
    int run() override;
};

class CommandOptions : public CommandWithDirectory {
public:
    using CommandWithDirectory::CommandWithDirectory;
    void usage() override;
    int run() override;
};

class CommandValidate : public Command {
public:
    using Command::Command;
    void usage() override;
    int run() override;
};

class CommandVersion : public Command {
public:
    using Command::Command;
    void usage() override;
    int run() override;
};

// args: the whole argument vector, the program name first.
class CommandUsage : public Command {
public:
    using Command::Command;
    void usage() override;
    int run() override;
};

struct CommandLine {
    std::unique_ptr<Command> command;
    bool missing_value = false;  // a value option ended the words
};

// Chooses the command and lets it take its options.
CommandLine parse_command_line(int argc, char** argv);
// Parses, runs and deletes the command: the exit status, 0 or 255.
int setupkit_dispatch(int argc, char** argv);

#endif
