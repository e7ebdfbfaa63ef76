// Benchmark: the 300-model El Centro study as one study run, as a loop of single runs, and as the SciPy script.
//
// The study: the shipped two-storey frame (5000 and 2500 kg, storeys of 394,784 and 197,392 N/m)
// with its roof storey's stiffness 0.2 to 5 times (30 values, evenly on a log scale) and the
// damping ratio of both modes 2 to 10 % (10 values), each shaken by El Centro (examples/, in g).
// The same table goes to `pelmar_initial --study`, to bench/study_scipy.py under Debian's
// /usr/bin/python3 (python3-scipy: cont2discrete and lfilter), and, once, to a loop of 300 single
// runs, each writing its report and histories as the README's per-run loop does. Wall times,
// median of N (best of N beside it); the machine is shared, so the figures move with its load.
// Then the start of one run (--version, 200 times) with the C++ runtime linked in and linked
// as a shared library, and the peak memory of studies of 10^4 and 10^5 rows (the frame in free
// vibration from an initial drift, so that the row count, not the record, is what grows).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Runs `command` through the shell; its wall time, and its process tree's peak memory in KB.
static double timed(const std::string &command, long *peak_kb = nullptr) {
    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage use {};
    wait4(pid, &status, 0, &use);
    const double seconds = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_study: failed: %s\n", command.c_str());
        std::exit(1);
    }
    if (peak_kb != nullptr) *peak_kb = use.ru_maxrss;
    return seconds;
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

static const char *const header = "units,m11,m12,m22,k11,k12,k22,zeta1,zeta2,v1,v2,x1,x2,record,record_units\n";

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char dir[] = "/tmp/pelmar_bench_study_XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string d = dir, exe = PELMAR_EXE, record = std::string(PELMAR_EXAMPLES) + "/elcentro-1940-ns.txt";
    std::FILE *f = std::fopen((d + "/study.csv").c_str(), "w");
    std::fputs(header, f);
    std::vector<std::string> models;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 10; ++j) {
            const double ratio = 0.2 * std::pow(25.0, i / 29.0), zeta = 0.02 + 0.08 * j / 9.0;
            const double k1 = 394784.0, k2 = 197392.0 * ratio;
            char answers[256];
            std::snprintf(answers, sizeof answers, "2,5000,0,2500,%.17g,%.17g,%.17g,%.17g,%.17g,0,0,0,0", k1 + k2, -k2, k2,
                          zeta, zeta);
            models.push_back(answers);
            std::fprintf(f, "%s,%s,g\n", answers, record.c_str());
        }
    std::fclose(f);
    const std::string study = "cd " + d + " && mkdir -p out && rm -f out/study.csv && " + exe +
                              " -o out --study=study.csv > /dev/null";
    const std::string scipy = "cd " + d + " && /usr/bin/python3 " + PELMAR_BENCH_DIR + "/study_scipy.py study.csv scipy.csv";

    // The study against the script, taking turns.
    std::vector<double> ours, theirs;
    long study_kb = 0;
    for (int r = 0; r < repeats; ++r) {
        ours.push_back(timed(study, &study_kb));
        theirs.push_back(timed(scipy));
    }
    // The README's per-run loop, once: a process, a dialogue and four files per model.
    std::string loop = "cd " + d + " && mkdir -p loop && ";
    for (std::size_t m = 0; m < models.size(); ++m) {
        std::string answers = models[m];
        std::replace(answers.begin(), answers.end(), ',', ' ');
        std::FILE *a = std::fopen((d + "/model" + std::to_string(m) + ".txt").c_str(), "w");
        std::fprintf(a, "%s\n", answers.c_str());
        std::fclose(a);
    }
    loop += "for m in model*.txt; do " + exe + " -o loop --ground-motion=" + record + " --ground-units=g $m > /dev/null || exit 1; done";
    const double loop_seconds = timed(loop);

    std::printf("300 models of the two-storey frame under El Centro, median (best) of %d, wall time:\n", repeats);
    std::printf("  pelmar_initial --study     %7.3f s (%.3f s), peak memory %ld KB\n", median(ours),
                *std::min_element(ours.begin(), ours.end()), study_kb);
    std::printf("  SciPy script (lfilter)     %7.3f s (%.3f s)\n", median(theirs), *std::min_element(theirs.begin(), theirs.end()));
    std::printf("  300 single runs (loop)     %7.3f s, once\n", loop_seconds);
    std::printf("  the study is %.1f times as fast as the script, %.1f times as fast as the loop\n",
                median(theirs) / median(ours), loop_seconds / median(ours));

    // The start of a run: the program as built, and the same program with a shared C++ runtime.
    const std::string shared = PELMAR_SHARED_EXE;
    std::string starts = "";
    for (const std::string &program : {exe, shared}) {
        std::string many = "i=0; while [ $i -lt 200 ]; do " + program + " --version > /dev/null || exit 1; i=$((i+1)); done";
        std::vector<double> t;
        for (int r = 0; r < 3; ++r) t.push_back(timed(many) / 200.0);
        std::printf("  start of one run (--version), %s: %.2f ms\n",
                    program == exe ? "C++ runtime linked in   " : "C++ runtime shared      ", 1e3 * median(t));
    }

    // Memory against the number of rows.
    for (const long rows : {10000L, 100000L}) {
        const std::string name = d + "/rows" + std::to_string(rows) + ".csv";
        std::FILE *g = std::fopen(name.c_str(), "w");
        std::fputs("units,m11,m12,m22,k11,k12,k22,zeta1,zeta2,v1,v2,x1,x2\n", g);
        for (long r = 0; r < rows; ++r)
            std::fprintf(g, "2,5000,0,2500,%.17g,-197392,197392,0.05,0.05,0,0,0.01,%.17g\n", 592176.0 + static_cast<double>(r % 100),
                         0.01 + 1e-6 * static_cast<double>(r % 1000));
        std::fclose(g);
        long kb = 0;
        const double seconds = timed("cd " + d + " && mkdir -p mem && rm -f mem/study.csv && " + exe + " -o mem --study=" + name + " > /dev/null", &kb);
        std::printf("  a study of %6ld rows (free vibration): %6.2f s, peak memory %ld KB\n", rows, seconds, kb);
    }
    timed("rm -rf " + d);
    return 0;
}
