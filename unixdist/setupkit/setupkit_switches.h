#ifndef SETUPKIT_SWITCHES_H
#define SETUPKIT_SWITCHES_H
// A table-driven parser of switch lists ("-name value ...").

enum { CMD_SWITCH_MAX = 10 };

// Stores `constant` into *target (kinds 1 to 3); kind 0 ends the list.
struct a_cmd_assignment {
    int kind;
    int* target;
    int constant;
};

// Kind 2: an int from the next word (base 10); 3: the word itself (a
// const char*); 4: the position of the next word, ending the scan. Kind 0
// ends the list.
struct a_cmd_value_slot {
    int kind;
    void* target;
    void* spare;
};

struct a_cmd_switch {
    const char* name;  // without its '-'; null ends the table
    a_cmd_assignment assignments[CMD_SWITCH_MAX];
    a_cmd_value_slot values[CMD_SWITCH_MAX];
};

// Walks a table up to its closing record.
class a_cmd_switch_iter {
public:
    explicit a_cmd_switch_iter(const a_cmd_switch* table) : at_(table) {}
    const a_cmd_switch* next() { return at_ && at_->name ? at_++ : nullptr; }

private:
    const a_cmd_switch* at_;
};

// Scans argv from the first word. 0 when a word without '-' or the end is
// reached (*out_index: that word, or argc); -1 for an unknown switch or a
// value word that begins with '-' (*out_index: that word); for a kind-4
// slot, the number of words after the switch and its values.
int ut_parse_switches(int argc, char** argv, const a_cmd_switch* table, int* out_index);

#endif
