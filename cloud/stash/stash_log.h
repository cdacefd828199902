#ifndef STASH_LOG_H
#define STASH_LOG_H
// The archiver's log: numbered messages written to "nimbrastash.log" in the
// current directory, opened on the first message (standard error when it
// cannot be opened). Each form returns 0, so that a caller can fail by
// returning it; a NULL text argument prints as empty.

enum StashMessage {
    STASH_MSG_OKAY = 0,
    STASH_MSG_UNEXPECTED = 1,
    STASH_MSG_NO_MEMORY = 2,
    STASH_MSG_NO_CONTENT = 3,
    STASH_MSG_NO_OFFSET = 4,
    STASH_MSG_BAD_OFFSET = 5,
    STASH_MSG_UNEXPECTED_SWITCH = 6,
    STASH_MSG_UNKNOWN_ARGUMENT = 7,
    STASH_MSG_ALREADY_DEFINED = 8,
    STASH_MSG_MISSING_VALUE = 9,
    STASH_MSG_BAD_VALUE = 10,
    STASH_MSG_MISSING_OPTION = 11,
    STASH_MSG_BAD_UNC_PATH = 12,
    STASH_MSG_BAD_UNC_MOUNT = 13,
    STASH_MSG_BAD_DRIVE = 14,
    STASH_MSG_CANNOT_EXECUTE = 15,
    STASH_MSG_OPEN_FILE = 16,
    STASH_MSG_OPEN_DIR = 17,
    STASH_MSG_STAT_FILE = 18,
    STASH_MSG_READ_FILE = 19,
    STASH_MSG_WRITE_FILE = 20,
    STASH_MSG_SEEK_FILE = 21,
    STASH_MSG_CREATE_DIR = 22,
    STASH_MSG_SET_VARIABLE = 23,
    STASH_MSG_COUNT = 24
};

int log_message(int index);
int log_message_text(int index, const char* text);
int log_message_pair(int index, const char* first, const char* second);
// The error text is usually strerror(error).
int log_message_errno(int index, const char* text, int error, const char* error_text);
// log_message_errno with strerror of error.
int log_errno(int index, const char* text, int error);

// True once a message was logged in this run.
bool stash_message_logged();

// Removes the log of an earlier run from the current directory.
void remove_old_log();

// Closes the log and forgets that anything was logged.
void stash_reset_log();

#endif
