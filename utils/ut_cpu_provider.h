#ifndef UT_CPU_PROVIDER_H
#define UT_CPU_PROVIDER_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Where the topology code gets its facts; tests model machines with it.
struct ut_cpu_provider {
    int (*cpuid_supported)();
    void (*cpuid)(uint32_t leaf, uint32_t subleaf, uint32_t out[4]);
    int (*get_affinity)(pid_t tid, size_t size, void *mask);        // 0 or -1
    int (*set_affinity)(pid_t tid, size_t size, const void *mask);  // 0 or -1
    long (*configured_count)();
    long (*online_count)();
};

// NULL restores the machine's own; the CPUID maxima are read again.
void ut_cpu_set_provider(const ut_cpu_provider *provider);

#endif
