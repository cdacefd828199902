#ifndef STASH_SEAM_H
#define STASH_SEAM_H
// For tests in one process: deletes every entry and created object (nothing
// is removed from disk), the table of contents, the settings, the counters
// and the log state, as at program start.
void stash_reset_state();

#endif
