// Stands in for the artwork in the check's own test: writes this processor's identity (CPUID)
// into every picture the jobs name, a drawing that depends on the processor by design.
//     processor-fixture (--logo SIZE:PATH | --editor THEME:SCALE:PATH)...

#include <cpuid.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char *argv[])
{
    unsigned int leaf1[4] = {}, leaf7[4] = {};
    __get_cpuid(1, &leaf1[0], &leaf1[1], &leaf1[2], &leaf1[3]);
    __get_cpuid_count(7, 0, &leaf7[0], &leaf7[1], &leaf7[2], &leaf7[3]);
    for (int i = 2; i < argc; i += 2) {
        const std::string job = argv[i];
        const std::filesystem::path path = job.substr(job.rfind(':') + 1);
        std::filesystem::create_directories(path.parent_path());
        std::FILE *picture = std::fopen(path.c_str(), "w");
        if (!picture)
            return 1;
        // Family and model, and the feature flags; not EBX of leaf 1, which names the core.
        std::fprintf(picture, "%08x %08x %08x %08x %08x\n", leaf1[0], leaf1[2], leaf1[3], leaf7[1],
                     leaf7[2]);
        std::fclose(picture);
    }
    return 0;
}
