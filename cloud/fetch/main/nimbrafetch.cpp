// nimbrafetch: makes this machine a host of a cloud.

#include "cloud/fetch/cloud_main.h"
#include "utils/ut_cpu.h"

namespace {

// The processor topology is known before anything runs.
struct TopologyAtStart {
    TopologyAtStart() { a_cpu_topology::build(1); }
} topology_at_start;

}  // namespace

int main(int argc, char** argv) { return CloudMain(argc, argv); }
