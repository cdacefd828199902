#ifndef POOLED_MUTEX_STANDIN_H
#define POOLED_MUTEX_STANDIN_H

// Test-only pool: the number of mutexes handed out and not yet given back.
int pooled_mutex_standin_live_count();

#endif
