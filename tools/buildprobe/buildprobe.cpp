// buildprobe: reports the version blocks of installed product files.
#include "probe_program.h"

int main(int argc, char** argv)
{
    return probe_main(argc, argv);
}
