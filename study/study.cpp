// The study's driver: the results an earlier run left, the rows still to do on both cores, the files in input order.
#include "study/study.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#define open _open
#define close _close
#define write _write
#define isatty _isatty
#else
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

#ifndef O_BINARY
#define O_BINARY 0  // POSIX has no text mode: every file is bytes
#endif

static const char *const csv_name = "study.csv";
static const char *const jsonl_name = "study.jsonl";

// Where a finished row's line lies in a results file, with the digest it was computed for.
struct Finished {
    std::uint64_t digest = 0;
    long offset = -1;  // -1: the file has no whole line for the row
    long length = 0;
};

// A results file's whole lines, by row; the last line of a row wins (a row done again after a
// kill appends a second). A line cut short by a kill has no line end and is left out, and so is
// a file whose header is not this program's (another version's columns).
static std::vector<Finished> finished_lines(const char *name, bool csv, const std::string &header) {
    std::vector<Finished> by_row;
    std::FILE *f = std::fopen(name, "rb");
    if (f == nullptr) return by_row;
    std::string line;
    long offset = 0;
    bool first = true;
    for (int c;;) {
        line.clear();
        while ((c = std::getc(f)) != EOF && c != '\n') line += static_cast<char>(c);
        if (c == EOF) break;  // no line end: cut short, or nothing
        const long length = static_cast<long>(line.size()) + 1;
        if (first && csv) {
            first = false;
            if (line + "\n" != header) break;
            offset += length;
            continue;
        }
        long row = 0;
        char hex[17] = {};
        bool ok;
        if (csv) {
            const std::size_t comma = line.rfind(',');
            ok = std::sscanf(line.c_str(), "%ld,", &row) == 1 && comma != std::string::npos && line.size() - comma == 17;
            if (ok) std::memcpy(hex, line.c_str() + comma + 1, 16);
        } else {
            ok = std::sscanf(line.c_str(), "{\"row\":%ld,\"digest\":\"%16[0-9a-f]\"", &row, hex) == 2;
        }
        if (ok && row > 0 && row < 2000000000L) {
            if (static_cast<std::size_t>(row) >= by_row.size()) by_row.resize(static_cast<std::size_t>(row) + 1);
            by_row[static_cast<std::size_t>(row)] = Finished{std::strtoull(hex, nullptr, 16), offset, length};
        }
        offset += length;
    }
    std::fclose(f);
    return by_row;
}

static bool has(const std::vector<Finished> &lines, long row, std::uint64_t digest) {
    const std::size_t r = static_cast<std::size_t>(row);
    return r < lines.size() && lines[r].offset >= 0 && lines[r].digest == digest;
}

// Rewrites `name` through a temporary and a rename: the header, then each row's line in input
// order from the file as it is, for the rows `wanted` marks. A kill leaves the file before or
// after, never between. False after a stderr line.
static bool rewritten(const char *name, bool csv, const std::string &header, const std::vector<char> &wanted) {
    const std::vector<Finished> lines = finished_lines(name, csv, header);
    const std::string temporary = std::string(".") + name + ".tmp";
    std::FILE *in = std::fopen(name, "rb");
    std::FILE *out = std::fopen(temporary.c_str(), "wb");
    bool ok = out != nullptr;
    if (ok && csv) ok = std::fputs(header.c_str(), out) >= 0;
    std::string line;
    for (std::size_t row = 1; ok && in != nullptr && row < wanted.size() && row < lines.size(); ++row) {
        if (!wanted[row] || lines[row].offset < 0) continue;
        line.resize(static_cast<std::size_t>(lines[row].length));
        ok = std::fseek(in, lines[row].offset, SEEK_SET) == 0 &&
             std::fread(&line[0], 1, line.size(), in) == line.size() && std::fwrite(line.data(), 1, line.size(), out) == line.size();
    }
    if (in != nullptr) std::fclose(in);
    if (out != nullptr && std::fclose(out) != 0) ok = false;
#ifdef _WIN32
    if (ok) std::remove(name);
#endif
    if (ok && std::rename(temporary.c_str(), name) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "pelmar_initial: cannot write %s: %s\n", name, std::strerror(errno != 0 ? errno : EIO));
        std::remove(temporary.c_str());
    }
    return ok;
}

// Appends one line with one write: a kill leaves it whole or absent, and the other worker's
// lines, appended to the same file, never land inside it.
static bool append(int fd, const std::string &line) {
    return fd < 0 || write(fd, line.data(), static_cast<unsigned>(line.size())) == static_cast<long>(line.size());
}

// Worker `w` of `workers`: every row of the shard still to do whose place among those rows is w
// modulo workers, computed and appended to the results; after each, one byte on `progress`.
static int worker(int w, int workers, const std::vector<char> &todo, int progress) {
    StudyTable table;
    if (!table_open(table)) return 1;
    const int csv = open(csv_name, O_WRONLY | O_APPEND | O_BINARY);
    const int jsonl = rec.json ? open(jsonl_name, O_WRONLY | O_APPEND | O_BINARY) : -1;
    if (csv < 0 || (rec.json && jsonl < 0)) {
        std::fprintf(stderr, "pelmar_initial: cannot add to %s: %s\n", csv < 0 ? csv_name : jsonl_name, std::strerror(errno));
        return 1;
    }
    rows_start();
    StudyRow row;
    RowResult result;
    long place = 0;
    bool ok = true;
    while (ok && table_next(table, row)) {
        const std::size_t r = static_cast<std::size_t>(row.number);
        if (r >= todo.size() || !todo[r]) continue;
        if (place++ % workers != w) continue;
        row_run(row, result);
        const std::uint64_t digest = row_digest(row);
        ok = append(jsonl, jsonl_line(row.number, result, digest)) && append(csv, csv_line(row.number, result, digest));
        if (progress >= 0 && write(progress, "+", 1) != 1) {
        }
    }
    rows_end();
    table_close(table);
    if (jsonl >= 0) close(jsonl);
    close(csv);
    return ok ? 0 : 1;
}

#ifndef _WIN32
// "1:02:03" or "2:03": the time left, for the progress line.
static std::string clock_text(double seconds) {
    const long s = seconds < 0.0 || !(seconds < 1e7) ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// One progress line on stderr, rewritten in place: a bar, the rows done, the time left.
static void show_progress(long done, long total, std::chrono::steady_clock::time_point start) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double left = done > 0 ? elapsed * static_cast<double>(total - done) / static_cast<double>(done) : 0.0;
    const int width = 30, filled = total > 0 ? static_cast<int>(width * static_cast<double>(done) / static_cast<double>(total)) : width;
    std::fprintf(stderr, "\r [%.*s%*s] %ld/%ld rows, %s left ", filled, "##############################",
                 width - filled, "", done, total, done > 0 ? clock_text(left).c_str() : "-:--");
    std::fflush(stderr);
}
#endif

int study_run() {
    // 1. The table's header: a table that cannot be used ends the study before any result is touched.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    StudyTable table;
    if (!table_open(table)) {
        table_close(table);
        return 2;
    }
    const std::string header = csv_header();

    // 2. The rows of this shard, and which of them an earlier run of the same study finished: a
    // line whose row number and digest match, in study.csv and, with --json, in study.jsonl.
    const std::vector<Finished> csv_done = finished_lines(csv_name, true, header);
    std::vector<Finished> jsonl_done;
    if (rec.json) jsonl_done = finished_lines(jsonl_name, false, header);
    std::vector<char> keep(1, 0), todo(1, 0);
    long kept = 0, to_do = 0;
    StudyRow row;
    while (table_next(table, row)) {
        const bool mine = (row.number - study_options.shard) % study_options.shards == 0 && row.number >= study_options.shard;
        const std::uint64_t digest = mine ? row_digest(row) : 0;
        const bool done = mine && has(csv_done, row.number, digest) && (!rec.json || has(jsonl_done, row.number, digest));
        keep.push_back(done);
        todo.push_back(mine && !done);
        kept += done;
        to_do += mine && !done;
    }
    table_close(table);

    // 3. The files hold the kept lines alone, in order, before any new line is appended: a line
    // cut short by a kill, or a row whose content has changed, is gone.
    if (!rewritten(csv_name, true, header, keep)) return 1;
    if (rec.json && !rewritten(jsonl_name, false, header, keep)) return 1;

    // 4. The rows to do, on both cores: two workers take alternate rows (the analysis record is
    // one per process, so the cores get processes, not threads). Windows runs them in this process.
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
#ifdef _WIN32
    ok = worker(0, 1, todo, -1) == 0;
#else
    const int workers = to_do > 1 ? 2 : 1;
    int pipe_fd[2] = {-1, -1};
    if (pipe(pipe_fd) != 0) return 1;
    pid_t pid[2] = {-1, -1};
    std::fflush(stdout);
    std::fflush(stderr);
    for (int w = 0; w < workers; ++w) {
        pid[w] = fork();
        if (pid[w] == 0) {
            close(pipe_fd[0]);
#ifdef __linux__
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // the study killed: its workers with it
#endif
            _exit(worker(w, workers, todo, pipe_fd[1]));
        }
        if (pid[w] < 0) ok = false;
    }
    close(pipe_fd[1]);
    // Each finished row sends one byte; the pipe ends when both workers have.
    const bool terminal = isatty(2) != 0;
    long done = 0;
    auto shown = start;
    char bytes[256];
    for (long got; (got = read(pipe_fd[0], bytes, sizeof bytes)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += got;
        const auto now = std::chrono::steady_clock::now();
        if (terminal && now - shown > std::chrono::milliseconds(200)) {
            show_progress(done, to_do, start);
            shown = now;
        }
    }
    close(pipe_fd[0]);
    if (terminal && shown != start) std::fprintf(stderr, "\r%*s\r", 70, "");
    for (const pid_t p : pid) {
        int status = 0;
        if (p > 0 && (waitpid(p, &status, 0) != p || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) ok = false;
    }
#endif
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // 5. Every line in input order, the kept ones and the new; then check that every row has one.
    std::vector<char> all(todo.size());
    for (std::size_t r = 0; r < all.size(); ++r) all[r] = keep[r] || todo[r];
    ok = rewritten(csv_name, true, header, all) && ok;
    if (rec.json) ok = rewritten(jsonl_name, false, header, all) && ok;
    const std::vector<Finished> lines = finished_lines(csv_name, true, header);
    long missing = 0, refused = 0;
    for (std::size_t r = 1; r < all.size(); ++r)
        if (all[r]) missing += r >= lines.size() || lines[r].offset < 0;
    if (missing > 0) {
        std::fprintf(stderr, "pelmar_initial: %ld rows have no result; run the study again to complete them\n", missing);
        return 1;
    }
    (void)refused;
    std::printf("study: %ld rows, %ld computed in %.3g s, %ld kept from an earlier run; results in %s%s\n", kept + to_do,
                to_do, seconds, kept, csv_name, rec.json ? " and study.jsonl" : "");
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
