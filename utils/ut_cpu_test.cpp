/*
 * Checks CPU detection, APIC decoding and processor selection against modelled machines. The
 * model's functions stand behind a provider table, so CPUID answers and affinity calls come from
 * memory instead of the processor. A test fills in the leaves, calls use() to install the table,
 * and then builds the topology or a decoder. Pinning through the model changes which APIC id the
 * next CPUID call reports, and that is how one thread can appear to visit 16 processors. The final
 * test works on real affinity, inside a forked child.
 */
#include "utils/ut_cpu.h"
#include "utils/ut_cpu_provider.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>
#include <utility>

namespace {

// A modelled machine: CPUID answers per leaf and sub-leaf, the APIC id of
// the processor the thread was last pinned to, and an affinity mask.
struct machine_model {
    bool cpuid = true;
    uint32_t cpus = 16;
    std::map<std::pair<uint32_t, uint32_t>, std::array<uint32_t, 4>> leaves;
    // Identity by default, so processor numbers in the tests can be read directly as APIC ids.
    uint32_t (*apic_of)(uint32_t cpu) = [](uint32_t cpu) { return cpu; };
    a_cpu_mask process;
    a_cpu_mask thread;
    uint32_t current = 0;
};
// The provider's functions take no context argument, so they reach the current test's machine
// through this pointer; SetUp must assign it before any of them runs.
machine_model *model;

int model_supported() { return model->cpuid; }

void model_cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4])
{
    // Sub-leaves are told apart for leaves 4 and 11; other leaves are looked up under sub-leaf 0
    // whatever the caller passes. A leaf without an entry leaves out as it was.
    auto it = model->leaves.find({leaf, leaf == 4 || leaf == 11 ? subleaf : 0});
    if (it != model->leaves.end())
        memcpy(out, it->second.data(), 16);
    uint32_t apic = model->apic_of(model->current);
    // The stored leaf must keep the top byte of EBX zero, because the id is ORed in. Leaf 11
    // carries the full id in EDX instead.
    if (leaf == 1)
        out[1] |= apic << 24;
    if (leaf == 11)
        out[3] = apic;
}

int model_get(pid_t tid, size_t size, void *mask)
{
    memcpy(mask, tid == 0 ? model->process.words : model->thread.words, size);
    return 0;
}

int model_set(pid_t, size_t size, const void *mask)
{
    // A set shorter than the mask must not leave old bits behind in the upper words.
    model->thread.clear_all();
    memcpy(model->thread.words, mask, size);
    // The lowest set processor becomes the current one: pinning to 5 alone makes leaf 11 report id
    // 5, and restoring the full mask goes back to 0.
    for (uint32_t cpu = 0; cpu < model->cpus; ++cpu) {
        if (model->thread.test(cpu)) {
            model->current = cpu;
            break;
        }
    }
    return 0;
}

long model_configured() { return model->cpus; }

const ut_cpu_provider provider = {model_supported, model_cpuid, model_get, model_set, model_configured,
                                  model_configured};

void vendor(machine_model &m, const char *name, uint32_t max_leaf)
{
    // CPUID returns the vendor text in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". The name
    // must therefore have at least 12 characters.
    std::array<uint32_t, 4> r = {max_leaf, 0, 0, 0};
    memcpy(&r[1], name, 4);
    memcpy(&r[3], name + 4, 4);
    memcpy(&r[2], name + 8, 4);
    m.leaves[{0, 0}] = r;
}

class Topology : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.process.clear_all();
        for (uint32_t cpu = 0; cpu < m.cpus; ++cpu)
            m.process.set(cpu);
        m.thread = m.process;
        model = &m;
    }
    void use()
    {
        // Call this after the leaves are filled and again after they change, since installing a
        // provider is what rereads the CPUID maxima.
        ut_cpu_set_provider(&provider);
    }
    void TearDown() override
    {
        // The provider is restored before the rebuild, so the process-wide record describes the
        // real machine again for later tests.
        ut_cpu_set_provider(NULL);
        a_cpu_topology::build(0);
    }
    // 2 packages of 4 cores of 2 threads, described by leaf 11.
    void leaf11_machine()
    {
        vendor(m, "GenuineIntel", 11);
        m.leaves[{1, 0}] = {0, 0, 0, 1u << 9 | 1u << 28};
        // Shift 1 gives one thread bit and shift 3 ends the core bits, leaving two bits for the
        // core. The third sub-leaf has level type 0, which ends the list.
        m.leaves[{11, 0}] = {1, 2, 1u << 8, 0};
        m.leaves[{11, 1}] = {3, 8, 2u << 8 | 1, 0};
        m.leaves[{11, 2}] = {0, 0, 2, 0};
        m.leaves[{0x80000000u, 0}] = {0x80000004u, 0, 0, 0};
    }
    machine_model m;
};

TEST_F(Topology, WithoutCpuidEveryProcessorIsAPackage)
{
    m.cpuid = false;
    // Only the process mask loses processor 3; the thread mask copied in SetUp still has it.
    // Without CPUID each of the 15 usable processors counts as a package.
    m.process.clear(3);
    use();
    ASSERT_EQ(a_cpu_topology::build(1), 1);
    EXPECT_EQ(ut_cpu_package_count(), 15u);
    EXPECT_EQ(ut_cpu_topology()->available, 15u);
    EXPECT_EQ(ut_cpu_threads_per_core(), 1u);
    a_cpu_info info;
    ASSERT_EQ(ut_cpu_info(3, &info), 1);
    EXPECT_EQ(info.available, 0);
    EXPECT_EQ(ut_cpu_info(16, &info), 0);
    // A failed lookup must still overwrite the record left by the call for processor 3.
    EXPECT_EQ(info.processor, 0u);
    uint32_t r[4];
    EXPECT_EQ(ut_cpuid_checked(0, 0, r), 0);
    char brand[64];
    EXPECT_EQ(ut_cpu_brand_string(brand, sizeof brand), 0);
}

TEST_F(Topology, Leaf11MachineSelectsFirstThreadsOfOnePackage)
{
    leaf11_machine();
    use();
    ASSERT_EQ(a_cpu_topology::build(1), 1);
    EXPECT_EQ(ut_cpu_package_count(), 2u);
    EXPECT_EQ(ut_cpu_cores_per_package(), 4u);
    EXPECT_EQ(ut_cpu_threads_per_core(), 2u);
    EXPECT_EQ(ut_cpu_logical_count(1), 8u);
    EXPECT_EQ(ut_cpu_smt_capable(), 1);
    EXPECT_EQ(ut_cpu_smt_in_use(), 1);
    a_cpu_info info;
    // 11 is binary 1011: thread bit 1, core bits 01, package 1.
    ASSERT_EQ(ut_cpu_info(11, &info), 1);
    EXPECT_EQ(info.package, 1u);
    EXPECT_EQ(info.core, 1u);
    EXPECT_EQ(info.thread, 1u);

    a_cpu_mask chosen;
    EXPECT_EQ(ut_cpu_select(1, 4, &chosen, NULL), 4u);
    EXPECT_EQ(chosen.count(), 4u);
    // Even ids are first threads, so four cores of package 0 are used before any second thread.
    for (uint32_t cpu : {0u, 2u, 4u, 6u})
        EXPECT_TRUE(chosen.test(cpu)) << cpu;

    a_cpu_mask filter;
    filter.clear_all();
    filter.set(9);
    filter.set(8);
    // Both allowed processors are in package 1, so a limit of one package does not mean package
    // number 0. They share a core, and the second thread is taken once no other core is left.
    EXPECT_EQ(ut_cpu_select(1, 4, &chosen, &filter), 2u);
    EXPECT_TRUE(chosen.test(8) && chosen.test(9));
    filter.clear_all();
    // Processor 40 does not exist on this machine, so the filter leaves nothing and the choice is
    // repeated without it.
    filter.set(40);
    EXPECT_EQ(ut_cpu_select(1, 2, &chosen, &filter), 2u);
    EXPECT_TRUE(chosen.test(0) && chosen.test(2));
    EXPECT_EQ(m.thread.count(), 16u) << "affinity restored";
}

TEST_F(Topology, AmdAndLegacyDecoders)
{
    vendor(m, "AuthenticAMD", 1);
    m.leaves[{1, 0}] = {0, 0, 0, 1u << 9};
    m.leaves[{0x80000000u, 0}] = {0x80000008u, 0, 0, 0};
    // The low byte of ECX is the core count less one: 8 cores need 3 bits, and no thread bits
    // remain.
    m.leaves[{0x80000008u, 0}] = {0, 0, 7, 0};
    use();
    {
        a_apic_decoder d;
        EXPECT_EQ(d.package_shift, 3u);
        EXPECT_EQ(d.core_mask, 7u);
        EXPECT_EQ(d.thread_mask, 0u);
        EXPECT_EQ(d.package_mask, ~7u);
        a_cpu_info info;
        // 13 is binary 1101: the low three bits give core 5, the rest package 1.
        ASSERT_EQ(d.decompose(13, &info), 1);
        EXPECT_EQ(info.package, 1u);
        EXPECT_EQ(info.core, 5u);
        EXPECT_EQ(d.compose(1, 5, 0), 13);
    }
    m.leaves.clear();
    vendor(m, "GenuineIntel", 4);
    // Four logical processors per package here and two cores from leaf 4 give two threads per
    // core, hence one thread bit and one core bit.
    m.leaves[{1, 0}] = {0, 4u << 16, 0, 1u << 9 | 1u << 28};
    m.leaves[{4, 0}] = {1u << 26, 0, 0, 0};
    use();
    a_apic_decoder d;
    EXPECT_EQ(d.core_shift, 1u);
    EXPECT_EQ(d.package_shift, 2u);
    EXPECT_EQ(d.thread_mask, 1u);
    EXPECT_EQ(d.core_mask, 2u);
    EXPECT_EQ(d.package_mask, ~3u);
}

TEST_F(Topology, BrandStringNeedsRoomForTheTerminator)
{
    leaf11_machine();
    // Three leaves of 16 bytes make up the 48 characters, so 49 bytes is the smallest buffer that
    // works.
    for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf)
        m.leaves[{leaf, 0}] = {0x41414141u, 0x41414141u, 0x41414141u, 0x41414141u};
    use();
    char brand[49];
    EXPECT_EQ(ut_cpu_brand_string(brand, 48), 0);
    ASSERT_EQ(ut_cpu_brand_string(brand, 49), 1);
    EXPECT_EQ(strlen(brand), 48u);
    EXPECT_EQ(ut_cpu_is_intel(), 1);
    EXPECT_EQ(ut_cpu_is_amd(), 0);
    EXPECT_EQ(ut_bits_for(1), 0u);
    EXPECT_EQ(ut_bits_for(5), 3u);
}

TEST(RealAffinity, RestrictedChildSeesTwoProcessors)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 4)
        GTEST_SKIP() << "needs at least 4 processors";
    a_cpu_mask all;
    ASSERT_EQ(ut_get_thread_affinity(&all), 1);
    uint32_t first = 0, second = 0;
    // The pair comes from the current mask, since processors 0 and 1 may be outside it.
    a_cpu_mask_iterator it(&all);
    ASSERT_TRUE(it.next(&first) && it.next(&second)) << "fewer than two usable processors";
    // The narrowed affinity and the rebuilt record stay in the child and cannot affect other
    // tests.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        a_cpu_mask two;
        two.clear_all();
        two.set(first);
        two.set(second);
        a_cpu_mask before, after;
        // The first mask is read after narrowing, so the comparison shows that build gave back the
        // two-processor mask.
        bool ok = ut_set_thread_affinity(&two) && ut_get_thread_affinity(&before) && a_cpu_topology::build(1)
                  && ut_get_thread_affinity(&after);
        ok = ok && ut_cpu_topology()->available == 2 && memcmp(&before, &after, sizeof before) == 0
             && ut_cpu_package_count() >= 1;
        // _exit skips the exit handlers and stream flushing inherited from the test runner; the
        // status carries the result.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
