#ifndef UT_CPU_H
#define UT_CPU_H

#include <stddef.h>
#include <stdint.h>

// CPUID. Every result is 0 where the instruction or the leaf is missing.
int ut_cpuid_supported();
void ut_cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]);  // EAX, EBX, ECX, EDX
// 1 and the registers when the leaf is within the processor's maxima.
int ut_cpuid_checked(uint32_t leaf, uint32_t subleaf, uint32_t out[4]);
// The 48-byte brand text and a NUL; 0 when size is at most 48.
int ut_cpu_brand_string(char *out, size_t size);
int ut_cpu_is_intel();
int ut_cpu_is_amd();
int ut_cpu_has_sse2();
int ut_cpu_has_cx8();
// SSSE3 and SSE4.1; each below also needs both.
int ut_cpu_has_ssse3_sse41();
int ut_cpu_has_sha();     // SHA-1 and SHA-256 instructions
int ut_cpu_has_aes();     // AES-NI
int ut_cpu_has_vaes();    // AES-NI on 256-bit vectors, with AVX2
int ut_cpu_has_pclmul();  // carry-less multiplication
int ut_cpu_is_ia64();
int ut_cpu_has_long_mode();
// The calling processor's APIC id (0 when none is reported).
uint32_t ut_cpu_apic_id();
// Smallest i with 2^i >= n, at most 32.
uint32_t ut_bits_for(uint32_t n);

enum { UT_CPU_MASK_BITS = 65536 };

// A set of processor numbers below 65536; larger numbers are ignored.
struct a_cpu_mask {
    uint32_t words[UT_CPU_MASK_BITS / 32];

    void set(uint32_t cpu);
    void clear(uint32_t cpu);
    int test(uint32_t cpu) const;
    uint32_t count() const;
    void set_all();
    void clear_all();
};

// The calling thread's affinity; 1 on success.
int ut_get_thread_affinity(a_cpu_mask *mask);
int ut_set_thread_affinity(const a_cpu_mask *mask);

// Walks the set bits below the configured count.
struct a_cpu_mask_iterator {
    const a_cpu_mask *mask;
    uint32_t position;
    uint32_t limit;

    explicit a_cpu_mask_iterator(const a_cpu_mask *mask);
    int next(uint32_t *cpu);  // 1 and the next processor, 0 at the end
};

struct a_cpu_info {
    uint32_t processor;
    uint32_t package;
    uint32_t core;
    uint32_t thread;
    uint32_t apic_id;
    uint32_t reserved[2];
    uint8_t available;
};

struct a_apic_entry {
    uint32_t apic_id;
    uint32_t processor;
};

// Splits APIC ids into package, core and thread numbers.
struct a_apic_decoder {
    uint32_t thread_mask;
    uint32_t core_mask;
    uint32_t package_mask;
    uint32_t thread_shift;
    uint32_t core_shift;
    uint32_t package_shift;
    uint32_t entry_count;
    a_apic_entry *table;  // built on first use
    bool has_layout;      // a decoding method applied

    a_apic_decoder();
    ~a_apic_decoder();
    a_apic_decoder(const a_apic_decoder &) = delete;
    a_apic_decoder &operator=(const a_apic_decoder &) = delete;

    // Visits every processor of the process's mask for its APIC id.
    void build_table();
    int decompose(uint32_t processor, a_cpu_info *out);
    // The processor with these numbers, or -1.
    int compose(uint32_t package, uint32_t core, uint32_t thread);
};

struct a_cpu_topology {
    uint32_t configured;
    uint32_t available;
    uint32_t smt_width;
    uint32_t core_width;
    uint32_t threads_per_core;
    uint32_t cores_per_package;
    uint32_t packages;
    a_cpu_info *records;  // `configured` records, owned

    // Builds the process-wide record; with pin the thread visits each usable
    // processor for its APIC id and gets its affinity back. 1 on success.
    static int build(int pin);
    int fill(int pin);
    void clear();
};

// The process-wide record (zero until built).
const a_cpu_topology *ut_cpu_topology();

uint32_t ut_cpu_package_count();
uint32_t ut_cpu_online_count();
uint32_t ut_cpu_configured_count();
uint32_t ut_cpu_cores_per_package();
uint32_t ut_cpu_threads_per_core();
uint32_t ut_cpu_logical_per_package();
uint32_t ut_cpu_logical_count(uint32_t packages);
int ut_cpu_smt_capable();
int ut_cpu_smt_in_use();
int ut_cpu_info(uint32_t index, a_cpu_info *out);

struct a_cpu_iterator {
    const a_cpu_topology *topology;
    uint32_t index;

    const a_cpu_info *next();  // NULL at the end
};
a_cpu_iterator ut_cpu_iterator_start();

// Chooses up to `processors` processors of the first `packages` packages,
// cores before second threads; retried without the filter when it leaves
// nothing. Returns the number chosen.
uint32_t ut_cpu_select(uint32_t packages, uint32_t processors, a_cpu_mask *out, const a_cpu_mask *filter);

#endif
