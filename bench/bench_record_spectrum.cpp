// Benchmark: a spectrum run against a vectorised NumPy recurrence of the same spectrum, whole
// process against whole process.
//
// The spectrum: 200 periods from 0.02 to 10 s, log-spaced, at damping ratios 0.02, 0.05 and 0.1,
// of the shipped El Centro record (1,560 samples at 0.02 s) and of a synthetic record of 100,000
// samples at 0.01 s (a decaying sum of sines and a seeded noise, in g). The peer is
// bench/record_spectrum_numpy.py under Debian's /usr/bin/python3 with python3-numpy: the exact
// recurrence for a load linear between samples, every oscillator at once, peaks at the samples.
// Each side is started as its own process (reading the record and writing its table
// included), the two taking turns, best of N wall times; the peak resident memory of each run
// is taken from wait4. The table of each is read back: the program's exact peaks are never
// below the peer's sample peaks, and the largest gap between them is printed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Timed {
    double seconds = 1e300;
    double cpu = 0;  // user and system time of the process, all its threads
    long max_rss_kb = 0;
};

// Runs `command` under /bin/sh, its output discarded; the wall time and the peak memory.
Timed run(const std::string &command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Timed t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.max_rss_kb = usage.ru_maxrss;
    t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_record_spectrum: failed: %s\n", command.c_str());
        std::exit(1);
    }
    return t;
}

std::vector<std::vector<double>> table(const std::string &path) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::vector<double> row;
        for (double x; s >> x;) row.push_back(x);
        rows.push_back(row);
    }
    return rows;
}

// The largest (program - peer) / program over the A and total acceleration columns, and the
// smallest: the program's exact peaks are the larger (the smallest gap is at rounding, >= -1e-9).
void compare(const std::string &program, const std::string &peer, double &low, double &high) {
    const auto a = table(program), b = table(peer);
    low = 1e300, high = -1e300;
    if (a.size() != b.size() || a.empty()) {
        std::fprintf(stderr, "bench_record_spectrum: the tables differ in length\n");
        std::exit(1);
    }
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t d = 0; d < 3; ++d)
            for (std::size_t col : {3u, 5u}) {
                const std::size_t c = 5 * d + col;
                const double gap = (a[i][c] - b[i][c]) / a[i][c];
                low = std::fmin(low, gap);
                high = std::fmax(high, gap);
            }
}

}  // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    char dir[] = "/tmp/pelmar_bench_spectrum_XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string d = dir;
    {
        std::FILE *f = std::fopen((d + "/long.txt").c_str(), "w");
        std::uint64_t state = 12345;
        for (long i = 0; i < 100000; ++i) {
            const double t = 0.01 * static_cast<double>(i);
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double noise = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
            const double a = std::exp(-t / 400.0) * (0.2 * std::sin(2.1 * t) + 0.1 * std::sin(9.7 * t) +
                                                     0.05 * std::sin(31.0 * t) + 0.1 * noise);
            std::fprintf(f, "%.2f %.6e\n", t, a);
        }
        std::fclose(f);
    }
    const std::string exe = PELMAR_EXE, script = PELMAR_NUMPY_SCRIPT;
    const struct {
        const char *name, *record;
        long samples;
    } cases[] = {{"El Centro", PELMAR_ELCENTRO, 1560}, {"synthetic", "long.txt", 100000}};
    std::printf("Spectrum of 200 periods (0.02 to 10 s) x 3 damping ratios (0.02, 0.05, 0.1), whole process, "
                "best of %d wall times:\n\n", repeats);
    std::printf("| record | samples | pelmar_initial | NumPy recurrence | ratio | CPU time, program / NumPy (of the best "
                "runs) | memory (MB), program / NumPy | program's exact peaks above the peer's sample peaks |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const auto &c : cases) {
        const std::string record = c.record[0] == '/' ? c.record : d + "/" + c.record;
        const std::string program = "cd " + d + " && " + exe + " --ground-motion=" + record +
                                    " --ground-units=g --response-spectrum --damping=0.02,0.05,0.1";
        const std::string peer = "cd " + d + " && /usr/bin/python3 " + script + " " + record +
                                 " peer.out 0.02 10 200 0.02 0.05 0.1";
        Timed best_program, best_peer;
        for (int r = 0; r < repeats; ++r) {
            const Timed a = run(program), b = run(peer);
            if (a.seconds < best_program.seconds) best_program = a;
            if (b.seconds < best_peer.seconds) best_peer = b;
        }
        double low = 0, high = 0;
        compare(d + "/spectrum.out", d + "/peer.out", low, high);
        std::printf("| %s | %ld | %.4f s | %.4f s | %.1f | %.3f s / %.3f s | %.1f / %.1f | %.2g to %.3g |\n", c.name,
                    c.samples, best_program.seconds, best_peer.seconds, best_peer.seconds / best_program.seconds,
                    best_program.cpu, best_peer.cpu, best_program.max_rss_kb / 1024.0, best_peer.max_rss_kb / 1024.0,
                    low, high);
    }
    std::system(("rm -rf " + d).c_str());
    return 0;
}
