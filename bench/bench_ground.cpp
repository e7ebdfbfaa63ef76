// Benchmark: a time history under a ground-motion record against free vibration, per step.
//
// Both runs write about a million lines per file with the same two-mass model (metric,
// M = I, K = [2 -1; -1 2], damping 0.05 and 0.02). The free vibration runs with --duration; the
// shaken run reads a record of 500,001 samples at 0.2 s (a sum of three sines, in m/s2), which
// the grid splits in two (T2/32 = 0.113 s), so its history has 1,000,001 lines. Each program
// is run whole (reading the record, the dialogue, the report, the three files), best of N; the
// shaken run once more with --duration=0.2 (three lines) gives the cost of reading the record,
// which the history's own cost per step leaves out; an earlier build named on the command line is
// timed the same way beside it. Last, a record of ten million samples (224 MB
// of text) is read alone, its time and the run's peak memory printed, beside an earlier build's
// when one is named: `bench_ground [REPEATS] [EARLIER-PROGRAM]`.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static double run_seconds(const std::string &command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_ground: failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall time and peak resident memory (MB) of one run of a shell command run by exec.
static void run_measured(const std::string &command, double &seconds, double &peak_mb, int &status) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int wait_status = 0;
    rusage usage {};
    wait4(pid, &wait_status, 0, &usage);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

static long lines_in(const std::string &path) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    char dir[] = "/tmp/pelmar_bench_ground_XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string d = dir;
    std::ofstream(d + "/model.txt") << "2 1 0 1 2 -1 2 0.05 0.02 0 0 1 0\n";
    {
        std::FILE *f = std::fopen((d + "/record.txt").c_str(), "w");
        for (long i = 0; i <= 500000; ++i) {  // 0.2 s apart: two steps each
            const double t = 0.2 * static_cast<double>(i);
            std::fprintf(f, "%.1f %.6e\n", t, 0.8 * std::sin(1.3 * t) + 0.5 * std::sin(4.1 * t) + 0.3 * std::sin(7.7 * t));
        }
        std::fclose(f);
    }
    // T2/32 = 2 pi / sqrt(3) / 32 for the free vibration's step: a million steps of it.
    const double free_step = 2.0 * std::acos(-1.0) / std::sqrt(3.0) / 32.0;
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.6f", 1e6 * free_step);
    // Each program's history: free and shaken with the same number of lines, side by side, and
    // the reading alone; this build and, when one is named, an earlier one.
    const char *const programs[2] = {PELMAR_EXE, argc > 2 ? argv[2] : nullptr};
    std::printf("History of a million lines, whole program, best of %d (wall time, ns per printed line):\n", repeats);
    std::printf("  %-34s %9s %9s %9s %9s %7s %7s\n", "program", "free", "shaken", "reading", "history", "ratio",
                "hist.");
    for (const char *program : programs) {
        if (program == nullptr) continue;
        const std::string exe = program;
        const std::string free_run = "cd " + d + " && " + exe + " --duration=" + duration + " model.txt >/dev/null 2>&1";
        const std::string shaken_run =
            "cd " + d + " && " + exe + " --ground-motion=record.txt --ground-units=m/s2 model.txt >/dev/null 2>&1";
        const std::string read_only = "cd " + d + " && " + exe +
                                      " --ground-motion=record.txt --ground-units=m/s2 --duration=0.2 model.txt >/dev/null 2>&1";
        double best_free = 1e300, best_shaken = 1e300, best_read = 1e300;
        long free_lines = 0, shaken_lines = 0;
        for (int r = 0; r < repeats; ++r) {
            best_free = std::fmin(best_free, run_seconds(free_run));
            free_lines = lines_in(d + "/disp.out");
            best_shaken = std::fmin(best_shaken, run_seconds(shaken_run));
            shaken_lines = lines_in(d + "/disp.out");
            best_read = std::fmin(best_read, run_seconds(read_only));
        }
        // Per printed line: the free run's lines and the shaken run's lines (1,000,000 and
        // 1,000,001); "history" leaves out the reading of the record, "hist." is its ratio.
        const double free_ns = 1e9 * best_free / free_lines, shaken_ns = 1e9 * best_shaken / shaken_lines;
        const double history_ns = 1e9 * (best_shaken - best_read) / shaken_lines;
        std::printf("  %-34s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f\n", program == programs[0] ? "this program" : program,
                    free_ns, shaken_ns, 1e9 * best_read / shaken_lines, history_ns, shaken_ns / free_ns,
                    history_ns / free_ns);
    }
    std::printf("  (ns per line; reading: the run with --duration=0.2, the record read and checked, per line of the "
                "shaken run;\n   ratio: shaken / free per line, whole run and history alone)\n");

    // Reading alone: ten million samples 0.01 s apart, as a digitisation writes them.
    {
        std::FILE *f = std::fopen((d + "/long.txt").c_str(), "w");
        for (long i = 0; i < 10000000; ++i) {
            const double t = 0.01 * static_cast<double>(i);
            std::fprintf(f, "%.2f %.6e\n", t, 0.8 * std::sin(1.3 * t));
        }
        std::fclose(f);
    }
    std::printf("Reading a record of 10,000,000 samples (224 MB of text) with --duration=0.2, best of %d:\n", repeats);
    for (const char *program : programs) {
        if (program == nullptr) continue;
        const std::string command = "cd " + d + " && exec " + program +
                                    " --ground-motion=long.txt --ground-units=m/s2 --duration=0.2 model.txt >/dev/null 2>&1";
        double best = 1e300, peak = 0;
        int status = 0;
        for (int r = 0; r < repeats; ++r) {
            double seconds = 0, mb = 0;
            run_measured(command, seconds, mb, status);
            best = std::fmin(best, seconds);
            peak = std::fmax(peak, mb);
        }
        std::printf("  %-40s %7.3f s %6.1f ns/sample, peak memory %7.1f MB (%5.1f bytes/sample), exit %d\n",
                    program == programs[0] ? "this program" : program, best, 1e9 * best / 1e7, peak, peak * 1048576.0 / 1e7,
                    status);
    }
    std::system(("rm -rf " + d).c_str());
    return 0;
}
