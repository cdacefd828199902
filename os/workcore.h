#ifndef WORKCORE_H
#define WORKCORE_H

#include <pthread.h>

#include "utils/etc/ut_export.h"

// Pooled mutexes of the OS layer. init stores a mutex of the pool in *holder;
// destroy gives it back (it must not be held) and sets *holder to NULL.
// The attributes are ignored. Both return 0.
UT_EXPORT_C int ut_safe_pthread_mutex_init(pthread_mutex_t **holder, const pthread_mutexattr_t *attributes);
UT_EXPORT_C int ut_safe_pthread_mutex_destroy(pthread_mutex_t **holder);

#endif
