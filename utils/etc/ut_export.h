#ifndef UT_EXPORT_H
#define UT_EXPORT_H

// Marks a name as visible outside the binary; everything else is hidden.
#define UT_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define UT_EXPORT_C extern "C" UT_EXPORT
#else
#define UT_EXPORT_C UT_EXPORT
#endif

#endif
