/*
 * Answers questions about the processor and works out which logical processors share a core and a
 * package. cpuid and affinity calls go through a replaceable provider. a_apic_decoder turns cpuid
 * leaves into shifts and masks and pins the thread to one processor after another to read the APIC
 * ids; a_cpu_topology::fill makes records of them, and the count, iterator and selection functions
 * read the process-wide result. a_cpu_topology::build therefore has to run before those functions.
 * provider, maxima and process_topology change without a lock, so set the provider and build
 * before other threads read them.
 */
#include "utils/ut_cpu.h"

#include <cpuid.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "utils/etc/ut_memory.h"
#include "utils/etc/ut_sort.h"
#include "utils/ut_cpu_provider.h"

namespace {

const uint32_t extended_base = 0x80000000u;
const size_t mask_bytes = UT_CPU_MASK_BITS / 8;

int machine_cpuid_supported()
{
#if defined(__x86_64__)
    return 1;
#else
    return __get_cpuid_max(0, NULL) != 0;
#endif
}

// out is eax, ebx, ecx, edx; the code below picks registers by these positions 0 to 3.
void machine_cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4])
{
    unsigned a, b, c, d;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

int machine_get_affinity(pid_t tid, size_t size, void *mask)
{
    return sched_getaffinity(tid, size, (cpu_set_t *)mask);
}

int machine_set_affinity(pid_t tid, size_t size, const void *mask)
{
    return sched_setaffinity(tid, size, (const cpu_set_t *)mask);
}

long machine_configured_count() { return sysconf(_SC_NPROCESSORS_CONF); }

long machine_online_count() { return sysconf(_SC_NPROCESSORS_ONLN); }

const ut_cpu_provider machine_provider = {
    machine_cpuid_supported, machine_cpuid, machine_get_affinity,
    machine_set_affinity, machine_configured_count, machine_online_count,
};

const ut_cpu_provider *provider = &machine_provider;

struct cpuid_maxima {
    bool read;
    uint32_t basic;
    uint32_t extended;
};
cpuid_maxima maxima;

const cpuid_maxima &current_maxima()
{
    if (!maxima.read) {
        uint32_t r[4] = {0, 0, 0, 0};
        maxima.basic = 0;
        maxima.extended = extended_base;
        if (ut_cpuid_supported()) {
            // Leaf 0 and leaf 0x80000000 return the highest leaf of their range in eax. ut_cpuid
            // is used because ut_cpuid_checked itself calls this function to learn the maxima.
            ut_cpuid(0, 0, r);
            maxima.basic = r[0];
            ut_cpuid(extended_base, 0, r);
            maxima.extended = r[0];
        }
        maxima.read = true;
    }
    return maxima;
}

// A leaf the processor does not have reads as 0, so the feature counts as absent. bit(1, 3, 26) is
// bit 26 of edx from leaf 1.
uint32_t bit(uint32_t leaf, int reg, int n)
{
    uint32_t r[4];
    return ut_cpuid_checked(leaf, 0, r) ? (r[reg] >> n) & 1u : 0;
}

int vendor_is(const char *name)
{
    uint32_t r[4];
    if (!ut_cpuid_checked(0, 0, r))
        return 0;
    char vendor[12];
    // The name is spread over ebx, edx and ecx in this order: Genu, ineI, ntel for an Intel
    // processor. There is no terminator, hence the comparison of exactly 12 bytes.
    memcpy(vendor, &r[1], 4);
    memcpy(vendor + 4, &r[3], 4);
    memcpy(vendor + 8, &r[2], 4);
    return memcmp(vendor, name, 12) == 0;
}

uint32_t low_bits(uint32_t shift)
{
    return shift >= 32 ? 0xffffffffu : (uint32_t)((1ull << shift) - 1);
}

pid_t current_tid() { return (pid_t)syscall(SYS_gettid); }

uint32_t configured_count()
{
    long n = provider->configured_count();
    return n > 0 ? (uint32_t)n : 0;
}

// The process's mask, without bits at or above the configured count.
int read_affinity(pid_t tid, a_cpu_mask *mask)
{
    mask->clear_all();
    if (provider->get_affinity(tid, mask_bytes, mask->words) != 0)
        return 0;
    for (uint32_t cpu = configured_count(); cpu < UT_CPU_MASK_BITS; ++cpu)
        mask->clear(cpu);
    return 1;
}

int leaf11_available()
{
    uint32_t r[4];
    return ut_cpuid_checked(11, 0, r) && r[1] != 0;
}

}  // namespace

void ut_cpu_set_provider(const ut_cpu_provider *replacement)
{
    provider = replacement != NULL ? replacement : &machine_provider;
    // The cached maxima came from the earlier provider and are read again on the next checked
    // call. process_topology is not touched and needs another build to follow the new provider.
    maxima.read = false;
}

int ut_cpuid_supported() { return provider->cpuid_supported(); }

void ut_cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4])
{
    memset(out, 0, 4 * sizeof out[0]);
    if (ut_cpuid_supported())
        provider->cpuid(leaf, subleaf, out);
}

int ut_cpuid_checked(uint32_t leaf, uint32_t subleaf, uint32_t out[4])
{
    // Zeroed before the checks, so a refused leaf leaves zeros; a_apic_decoder relies on this
    // where it ignores the result.
    memset(out, 0, 4 * sizeof out[0]);
    if (!ut_cpuid_supported())
        return 0;
    const cpuid_maxima &m = current_maxima();
    // Each range has its own limit: with a basic maximum of 7, leaf 11 is refused, while
    // 0x80000008 is compared with the extended maximum.
    if (leaf > (leaf < extended_base ? m.basic : m.extended))
        return 0;
    ut_cpuid(leaf, subleaf, out);
    return 1;
}

int ut_cpu_brand_string(char *out, size_t size)
{
    if (size <= 48)
        return 0;
    uint32_t r[12];
    for (uint32_t i = 0; i < 3; ++i) {
        if (!ut_cpuid_checked(extended_base + 2 + i, 0, &r[4 * i]))
            return 0;
    }
    memcpy(out, r, 48);
    out[48] = '\0';
    return 1;
}

int ut_cpu_is_intel() { return vendor_is("GenuineIntel"); }
int ut_cpu_is_amd() { return vendor_is("AuthenticAMD"); }
int ut_cpu_has_sse2() { return (int)bit(1, 3, 26); }
int ut_cpu_has_cx8() { return (int)bit(1, 3, 8); }
int ut_cpu_has_ssse3_sse41() { return (int)(bit(1, 2, 9) && bit(1, 2, 19)); }
int ut_cpu_has_sha() { return (int)(ut_cpu_has_ssse3_sse41() && bit(7, 1, 29)); }
int ut_cpu_has_aes() { return (int)(ut_cpu_has_ssse3_sse41() && bit(1, 2, 25)); }
int ut_cpu_has_vaes()
{
    // The instructions, and the system saving the SSE and AVX registers.
    if (!ut_cpu_has_aes() || !bit(1, 2, 27) || !bit(1, 2, 28) || !bit(7, 1, 5) || !bit(7, 2, 9))
        return 0;
    // xgetbv faults unless the system has enabled it, which bit 27 of ecx in leaf 1 reports, so
    // the test above has to stay ahead of it. Bits 1 and 2 of the result stand for the SSE and AVX
    // state and both are needed: 7 & 6 is 6, but 3 & 6 is 2.
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (int)((low & 6u) == 6u);
}
int ut_cpu_has_pclmul() { return (int)(ut_cpu_has_ssse3_sse41() && bit(1, 2, 1)); }
int ut_cpu_is_ia64() { return (int)bit(1, 3, 30); }
int ut_cpu_has_long_mode() { return (int)bit(extended_base + 1, 3, 29); }

// Describes the processor the thread happens to run on, so build_table pins the thread before
// calling it. Leaf 11 comes first because its id has 32 bits, where leaf 1 has room for 8.
uint32_t ut_cpu_apic_id()
{
    uint32_t r[4];
    if (leaf11_available()) {
        ut_cpuid(11, 0, r);
        return r[3];
    }
    if (ut_cpuid_checked(1, 0, r) && (r[3] >> 9 & 1u))
        return r[1] >> 24;
    return 0;
}

// The smallest i with 2^i >= n: 6 and 8 give 3, 0 and 1 give 0. The 64-bit shift keeps values
// above 2^31 right, which give 32.
uint32_t ut_bits_for(uint32_t n)
{
    uint32_t i = 0;
    while (i < 32 && (1ull << i) < n)
        ++i;
    return i;
}

void a_cpu_mask::set(uint32_t cpu)
{
    if (cpu < UT_CPU_MASK_BITS)
        words[cpu / 32] |= 1u << (cpu % 32);
}

void a_cpu_mask::clear(uint32_t cpu)
{
    if (cpu < UT_CPU_MASK_BITS)
        words[cpu / 32] &= ~(1u << (cpu % 32));
}

int a_cpu_mask::test(uint32_t cpu) const
{
    return cpu < UT_CPU_MASK_BITS && (words[cpu / 32] >> (cpu % 32) & 1u);
}

uint32_t a_cpu_mask::count() const
{
    uint32_t n = 0;
    for (uint32_t w : words)
        n += (uint32_t)__builtin_popcount(w);
    return n;
}

void a_cpu_mask::set_all() { memset(words, 0xff, sizeof words); }

void a_cpu_mask::clear_all() { memset(words, 0, sizeof words); }

int ut_get_thread_affinity(a_cpu_mask *mask)
{
    return read_affinity(current_tid(), mask);
}

int ut_set_thread_affinity(const a_cpu_mask *mask)
{
    uint32_t configured = configured_count();
    // Whole 32-bit words that cover the configured processors: 6 need 4 bytes, 40 need 8. The cap
    // keeps the call within the mask.
    size_t size = configured > UT_CPU_MASK_BITS ? mask_bytes : (configured + 31) / 32 * 4;
    if (provider->set_affinity(current_tid(), size, mask->words) != 0)
        return 0;
    sleep(0);
    return 1;
}

a_cpu_mask_iterator::a_cpu_mask_iterator(const a_cpu_mask *mask_)
    : mask(mask_), position(0), limit(configured_count())
{
    if (limit > UT_CPU_MASK_BITS)
        limit = UT_CPU_MASK_BITS;
}

int a_cpu_mask_iterator::next(uint32_t *cpu)
{
    while (position < limit) {
        uint32_t n = position++;
        if (mask->test(n)) {
            *cpu = n;
            return 1;
        }
    }
    return 0;
}

// An APIC id holds the thread number in its lowest bits, the core number above it and the package
// number on top; this finds where each field starts. With no layout to read, package_mask covers
// the whole id and has_layout stays false, which makes fill skip the decoder.
a_apic_decoder::a_apic_decoder()
    : thread_mask(0), core_mask(0), package_mask(0), thread_shift(0), core_shift(0),
      package_shift(0), entry_count(0), table(NULL), has_layout(false)
{
    uint32_t r[4];
    if (!ut_cpuid_checked(1, 0, r) || !(r[3] >> 9 & 1u)) {
        package_mask = 0xffffffffu;
        return;
    }
    // Kept apart because the calls below overwrite r, and the last branch still needs leaf 1.
    uint32_t leaf1[4] = {r[0], r[1], r[2], r[3]};
    if (ut_cpu_is_amd()) {
        ut_cpuid_checked(extended_base + 8, 0, r);
        uint32_t shift = r[2] >> 12 & 0xfu;
        // A size of 0 means it has to come from the thread count: a low byte of 7 is 8 threads and
        // gives 3. core_shift stays 0 in this branch, so every id within a package counts as a
        // core of its own.
        package_shift = shift != 0 ? shift : ut_bits_for((r[2] & 0xffu) + 1);
        has_layout = true;
    } else if (leaf11_available()) {
        for (uint32_t sub = 0; sub < 8; ++sub) {
            ut_cpuid(11, sub, r);
            if (r[1] == 0)
                break;
            uint32_t type = r[2] >> 8 & 0xffu;
            if (type == 1)
                core_shift = r[0] & 0x1fu;
            else if (type == 2)
                package_shift = r[0] & 0x1fu;
        }
        has_layout = true;
    } else if (leaf1[3] >> 28 & 1u) {
        // With 16 logical processors and 8 cores, core_shift is ut_bits_for(2) = 1 and
        // package_shift is 3 + 1 = 4. Without leaf 4 one core is assumed, so the divisor is at
        // least 1.
        uint32_t logical = leaf1[1] >> 16 & 0xffu;
        uint32_t cores = ut_cpuid_checked(4, 0, r) ? (r[0] >> 26) + 1 : 1;
        core_shift = ut_bits_for(logical / cores);
        package_shift = ut_bits_for(cores) + core_shift;
        has_layout = true;
    }
    if (!has_layout) {
        package_mask = 0xffffffffu;
        return;
    }
    // A level that gave no shift takes the one below, which makes its field empty.
    if (core_shift == 0)
        core_shift = thread_shift;
    if (package_shift == 0)
        package_shift = core_shift;
    // With shifts 0, 1 and 4 the masks are 0x1, 0xe and 0xfffffff0, so id 27 is thread 1, core 5,
    // package 1.
    thread_mask = low_bits(core_shift) & ~low_bits(thread_shift);
    core_mask = low_bits(package_shift) & ~low_bits(core_shift);
    package_mask = ~low_bits(package_shift);
}

a_apic_decoder::~a_apic_decoder() { ut_free(table); }

// Moves the calling thread to each processor it may use and reads the id there, then puts the old
// affinity back. A processor that refuses the pin gets no entry.
void a_apic_decoder::build_table()
{
    a_cpu_mask *saved = (a_cpu_mask *)ut_malloc_or_die(3 * sizeof(a_cpu_mask));
    a_cpu_mask *process = saved + 1;
    a_cpu_mask *single = saved + 2;
    int restore = ut_get_thread_affinity(saved);
    // Has to be read before the first pin: tid 0 is the calling thread, whose mask would
    // afterwards hold a single processor.
    read_affinity(0, process);
    // The extra entry keeps the size above 0 for an empty mask. A non-NULL table is what tells
    // decompose and compose that it was built.
    table = (a_apic_entry *)ut_malloc_or_die((process->count() + 1) * sizeof(a_apic_entry));
    a_cpu_mask_iterator it(process);
    uint32_t cpu;
    while (it.next(&cpu)) {
        single->clear_all();
        single->set(cpu);
        if (!ut_set_thread_affinity(single))
            continue;
        table[entry_count].apic_id = ut_cpu_apic_id();
        table[entry_count].processor = cpu;
        ++entry_count;
    }
    if (restore)
        ut_set_thread_affinity(saved);
    ut_free(saved);
}

// out is written only on success, so the caller's defaults survive when the processor has no
// entry; fill depends on that.
int a_apic_decoder::decompose(uint32_t processor, a_cpu_info *out)
{
    if (table == NULL)
        build_table();
    for (uint32_t i = 0; i < entry_count; ++i) {
        if (table[i].processor != processor)
            continue;
        uint32_t apic = table[i].apic_id;
        memset(out, 0, sizeof *out);
        out->processor = processor;
        out->package = package_shift >= 32 ? 0 : (apic & package_mask) >> package_shift;
        out->core = (apic & core_mask) >> core_shift;
        out->thread = (apic & thread_mask) >> thread_shift;
        out->apic_id = apic;
        out->available = 1;
        return 1;
    }
    return 0;
}

int a_apic_decoder::compose(uint32_t package, uint32_t core, uint32_t thread)
{
    if (table == NULL)
        build_table();
    // The reverse of decompose: with shifts 1 and 4, package 1, core 5 and thread 1 give 16 | 10 |
    // 1 = 27. Numbers too large for their field lose the upper bits to the mask.
    uint32_t apic = ((package_shift >= 32 ? 0 : package << package_shift) & package_mask)
                    | ((core << core_shift) & core_mask) | ((thread << thread_shift) & thread_mask);
    for (uint32_t i = 0; i < entry_count; ++i) {
        if (table[i].apic_id == apic)
            return (int)table[i].processor;
    }
    return -1;
}

namespace {

struct topology_holder {
    a_cpu_topology record;
    ~topology_holder() { record.clear(); }
};
topology_holder process_topology;

// The available records of a package, of one core of it when core is set.
uint32_t count_in_package(const a_cpu_topology &t, uint32_t package, const uint32_t *core)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < t.configured; ++i) {
        const a_cpu_info &r = t.records[i];
        if (r.available && r.package == package && (core == NULL || r.core == *core))
            ++n;
    }
    return n;
}

uint32_t distinct_cores(const a_cpu_topology &t, uint32_t package)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < t.configured; ++i) {
        const a_cpu_info &r = t.records[i];
        if (!r.available || r.package != package)
            continue;
        // A core counts at its first available record: core numbers 0, 0, 1, 1 add 1, 0, 1, 0 and
        // give 2.
        bool first = true;
        for (uint32_t j = 0; j < i && first; ++j) {
            const a_cpu_info &s = t.records[j];
            first = !(s.available && s.package == package && s.core == r.core);
        }
        n += first;
    }
    return n;
}

bool first_of_package(const a_cpu_topology &t, uint32_t i)
{
    for (uint32_t j = 0; j < i; ++j) {
        if (t.records[j].available && t.records[j].package == t.records[i].package)
            return false;
    }
    return true;
}

int compare_u32(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int by_package_core_thread(void *, const void *a, const void *b)
{
    const a_cpu_info *x = (const a_cpu_info *)a;
    const a_cpu_info *y = (const a_cpu_info *)b;
    int c = compare_u32(x->package, y->package);
    if (c == 0)
        c = compare_u32(x->core, y->core);
    if (c == 0)
        c = compare_u32(x->thread, y->thread);
    return c != 0 ? c : compare_u32(x->processor, y->processor);
}

// Thread first, so that a cut after some number of records uses the first thread of the cores
// before a second one.
int by_thread_core_package(void *, const void *a, const void *b)
{
    const a_cpu_info *x = (const a_cpu_info *)a;
    const a_cpu_info *y = (const a_cpu_info *)b;
    int c = compare_u32(x->thread, y->thread);
    if (c == 0)
        c = compare_u32(x->core, y->core);
    if (c == 0)
        c = compare_u32(x->package, y->package);
    return c != 0 ? c : compare_u32(x->processor, y->processor);
}

// Takes usable processors from the lowest packages, then picks across their cores. For one package
// with two cores of two threads and processors = 3, the picks are core 0 thread 0, core 1 thread
// 0, core 0 thread 1. out is cleared before filter is read, so they must be different masks.
uint32_t select_cpus(uint32_t packages, uint32_t processors, a_cpu_mask *out, const a_cpu_mask *filter)
{
    out->clear_all();
    const a_cpu_topology &t = process_topology.record;
    if (packages == 0 || processors == 0 || t.configured == 0)
        return 0;
    size_t bytes = t.configured * sizeof(a_cpu_info);
    a_cpu_info *sorted = (a_cpu_info *)ut_malloc_or_die(2 * bytes);
    a_cpu_info *taken = sorted + t.configured;
    memcpy(sorted, t.records, bytes);
    ut_qsort_with_context(sorted, t.configured, sizeof(a_cpu_info), by_package_core_thread, NULL);
    uint32_t count = 0;
    uint32_t opened = 0;
    for (uint32_t i = 0; i < t.configured; ++i) {
        const a_cpu_info &r = sorted[i];
        if (!r.available || (filter != NULL && !filter->test(r.processor)))
            continue;
        // taken is still in package order here, so a change of package opens a new one. A package
        // whose processors are all filtered out does not use up one of the allowed packages.
        if (count == 0 || taken[count - 1].package != r.package) {
            if (opened == packages)
                break;
            ++opened;
        }
        taken[count++] = r;
    }
    ut_qsort_with_context(taken, count, sizeof(a_cpu_info), by_thread_core_package, NULL);
    uint32_t chosen = count < processors ? count : processors;
    for (uint32_t i = 0; i < chosen; ++i)
        out->set(taken[i].processor);
    ut_free(sorted);
    return chosen;
}

}  // namespace

void a_cpu_topology::clear()
{
    ut_free(records);
    memset(this, 0, sizeof *this);
}

int a_cpu_topology::fill(int pin)
{
    clear();
    a_apic_decoder decoder;
    configured = configured_count();
    records = (a_cpu_info *)ut_calloc(configured, sizeof(a_cpu_info));
    a_cpu_mask *mask = (a_cpu_mask *)ut_malloc_or_die(sizeof(a_cpu_mask));
    int ok = records != NULL && read_affinity(0, mask);
    for (uint32_t i = 0; ok && i < configured; ++i) {
        a_cpu_info &r = records[i];
        r.processor = i;
        // Record i is processor i even when it is not available. Its own number as package is the
        // fallback that stays if decompose finds no entry.
        r.package = i;
        if (!mask->test(i))
            continue;
        r.available = 1;
        ++available;
        // Without a known APIC-id layout every processor stays its own package.
        if (pin && decoder.has_layout)
            decoder.decompose(i, &r);
    }
    ut_free(mask);
    if (!ok) {
        clear();
        return 0;
    }
    threads_per_core = 1;
    cores_per_package = 1;
    for (uint32_t i = 0; i < configured; ++i) {
        const a_cpu_info &r = records[i];
        if (!r.available || !first_of_package(*this, i))
            continue;
        ++packages;
        uint32_t cores = distinct_cores(*this, r.package);
        if (cores > cores_per_package)
            cores_per_package = cores;
        // i is the first available record of its package, so nothing available before it can
        // belong to the package.
        for (uint32_t j = i; j < configured; ++j) {
            const a_cpu_info &s = records[j];
            if (!s.available || s.package != r.package)
                continue;
            uint32_t threads = count_in_package(*this, r.package, &s.core);
            if (threads > threads_per_core)
                threads_per_core = threads;
        }
    }
    // Widths are how many numbers the id field can hold, not how many are in use: a thread mask of
    // 1 gives 2, an empty mask 1.
    smt_width = (decoder.thread_mask >> decoder.thread_shift) + 1;
    core_width = (decoder.core_mask >> decoder.core_shift) + 1;
    return 1;
}

// Works on the process-wide record, whichever object it is called for. Record pointers handed out
// earlier end with the old records.
int a_cpu_topology::build(int pin) { return process_topology.record.fill(pin); }

const a_cpu_topology *ut_cpu_topology() { return &process_topology.record; }

uint32_t ut_cpu_package_count() { return process_topology.record.packages; }

uint32_t ut_cpu_online_count()
{
    long n = provider->online_count();
    return n > 0 ? (uint32_t)n : 0;
}

uint32_t ut_cpu_configured_count() { return configured_count(); }

uint32_t ut_cpu_cores_per_package() { return process_topology.record.cores_per_package; }

uint32_t ut_cpu_threads_per_core() { return process_topology.record.threads_per_core; }

uint32_t ut_cpu_logical_per_package()
{
    return ut_cpu_cores_per_package() * ut_cpu_threads_per_core();
}

uint32_t ut_cpu_logical_count(uint32_t packages)
{
    // Multiplied in 64 bits so that a large package count does not wrap before the comparison; 2
    // packages of 16 with 24 online give 24.
    uint64_t n = (uint64_t)packages * ut_cpu_logical_per_package();
    uint32_t online = ut_cpu_online_count();
    return n < online ? (uint32_t)n : online;
}

int ut_cpu_smt_capable() { return process_topology.record.smt_width > 1; }

int ut_cpu_smt_in_use() { return process_topology.record.threads_per_core > 1; }

int ut_cpu_info(uint32_t index, a_cpu_info *out)
{
    const a_cpu_topology &t = process_topology.record;
    if (index >= t.configured || t.records == NULL) {
        memset(out, 0, sizeof *out);
        return 0;
    }
    *out = t.records[index];
    return 1;
}

const a_cpu_info *a_cpu_iterator::next()
{
    if (topology->records == NULL || index >= topology->configured)
        return NULL;
    // Unavailable processors are returned too; the caller tells them apart by available.
    return &topology->records[index++];
}

a_cpu_iterator ut_cpu_iterator_start()
{
    a_cpu_iterator it = {&process_topology.record, 0};
    return it;
}

uint32_t ut_cpu_select(uint32_t packages, uint32_t processors, a_cpu_mask *out, const a_cpu_mask *filter)
{
    uint32_t chosen = select_cpus(packages, processors, out, filter);
    // A filter that leaves nothing is dropped, so the result can hold processors outside it.
    // Callers that must stay within the filter have to check.
    if (chosen == 0 && filter != NULL)
        chosen = select_cpus(packages, processors, out, NULL);
    return chosen;
}
