// Reading the settings files, as the program does once when it starts: a user's file and the
// machine's two, and the usual case of no file at all. Each read is of a file not read before,
// as at start-up: Qt's INI reader keeps the files it has read, and a second read of one would
// cost only a look at its size and time.
#include "network/deployment_settings.h"
#include "support/temporary_folder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace qendral;

constexpr int FILE_SETS = 2000;

// FILE_SETS homes, each with a user file, and machine files beside them.
struct Folders {
    testing::TemporaryFolder t;
    std::vector<SettingsFiles> sets;

    explicit Folders(bool with_files)
    {
        for (int i = 0; i < FILE_SETS; ++i) {
            const fs::path root = t.path() / std::to_string(i);
            SettingsFiles files{
                root / "home/.config/qendral-terminal/uplink.conf",
                root / "home",
                {root / "etc/xdg/qendral-terminal/uplink.conf", root / "etc/qendral-terminal/uplink.conf"}};
            if (with_files) {
                write(files.user, "; this desktop\n[uplink]\nkey = ABCD_1234_EFGH_567\n");
                write(files.machine[1], "; the lab's server\n[uplink]\norigin = https://scores.example.org:8443\n"
                                        "ca_file = lab-ca.pem\n");
            }
            sets.push_back(files);
        }
    }

    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        chmod(file.c_str(), 0644);
    }
};

void read_each_once(benchmark::State& state, bool with_files)
{
    const Folders folders(with_files);
    std::size_t next = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(link_settings_from_files(folders.sets[next++ % folders.sets.size()]));
}

void BM_settings_files_user_and_machine(benchmark::State& state)
{
    read_each_once(state, true);
}
BENCHMARK(BM_settings_files_user_and_machine)->Iterations(FILE_SETS)->Unit(benchmark::kMicrosecond);

void BM_settings_files_none(benchmark::State& state)
{
    read_each_once(state, false);
}
BENCHMARK(BM_settings_files_none)->Iterations(FILE_SETS)->Unit(benchmark::kMicrosecond);

} // namespace
