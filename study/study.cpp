// The study's driver: the results an earlier run left, the rows still to do on both cores, the files in input order.
//
// Every file the study writes holds its lines in increasing row order: study.csv and study.jsonl,
// and beside them each worker's own ".study.csv.N" and ".study.jsonl.N", to which it appends the
// rows it computes, one write per line. So the results of a study are merged with its table in
// one pass, memory flat in the number of rows: before the workers start (keeping the lines whose
// row number and digest still match, dropping the rest and a line a kill cut short) and after
// they end (bringing their lines in).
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


// The worker files of worker w.
static std::string part_name(const char *name, int w) { return std::string(".") + name + "." + std::to_string(w + 1); }
constexpr int part_count = 2;

// One results file read a whole line at a time, in step with the table: the row and digest of its
// current line. A line without its line end was cut short by a kill and ends the file.
struct Source {
    std::FILE *file = nullptr;
    bool csv = true;
    std::string line;  // with its line end
    long row = 0;      // 0: at the end
    std::uint64_t digest = 0;
};

static void advance(Source &s) {
    for (s.row = 0; s.file != nullptr && s.row == 0;) {
        s.line.clear();
        int c;
        while ((c = std::getc(s.file)) != EOF && c != '\n') s.line += static_cast<char>(c);
        if (c == EOF) {
            std::fclose(s.file);
            s.file = nullptr;
            return;
        }
        s.line += '\n';
        long row = 0;
        char hex[17] = {};
        bool ok;
        if (s.csv) {
            const std::size_t comma = s.line.rfind(',');
            ok = std::sscanf(s.line.c_str(), "%ld,", &row) == 1 && comma != std::string::npos && s.line.size() - comma == 18;
            if (ok) std::memcpy(hex, s.line.c_str() + comma + 1, 16);
        } else {
            ok = std::sscanf(s.line.c_str(), "{\"row\":%ld,\"digest\":\"%16[0-9a-f]\"", &row, hex) == 2;
        }
        if (ok && row > 0) {
            s.row = row;
            s.digest = std::strtoull(hex, nullptr, 16);
        }
    }
}

// Opens `name` as a source; a study.csv whose header is not this program's (another version's
// columns) holds nothing to keep.
static void open_source(Source &s, const std::string &name, bool csv, const std::string *header) {
    s = Source{};
    s.csv = csv;
    s.file = std::fopen(name.c_str(), "rb");
    if (s.file != nullptr && header != nullptr) {
        std::string first;
        int c;
        while ((c = std::getc(s.file)) != EOF && c != '\n') first += static_cast<char>(c);
        if (first + "\n" != *header) {
            std::fclose(s.file);
            s.file = nullptr;
        }
    }
    advance(s);
}

// The line of `row` with `digest` among the sources, or nullptr; each source moves past the rows
// before it (they are rows no longer in the study, or changed, or duplicates).
static const std::string *line_of(Source (&sources)[1 + part_count], long row, std::uint64_t digest) {
    const std::string *found = nullptr;
    for (Source &s : sources) {
        while (s.row != 0 && s.row < row) advance(s);
        if (found == nullptr && s.row == row && s.digest == digest) found = &s.line;
    }
    return found;
}

static bool mine(long row) { return row >= study_options.shard && (row - study_options.shard) % study_options.shards == 0; }

// Merges the table with study.csv, study.jsonl and the workers' files into new study.csv and
// study.jsonl, through temporaries and renames (a kill leaves the earlier files or the new, and
// the workers' files until after), then removes the workers' files. A row of this shard is kept
// when both files have its line for its digest; `kept` and `missing` count the rows with and
// without. False after a stderr line for a file that cannot be written.
static bool merged(const std::string &header, long &kept, long &missing) {
    kept = missing = 0;
    const bool json = rec.json;
    Source csv[1 + part_count], jsonl[1 + part_count];
    open_source(csv[0], csv_name, true, &header);
    if (json) open_source(jsonl[0], jsonl_name, false, nullptr);
    for (int w = 0; w < part_count; ++w) {
        open_source(csv[w + 1], part_name(csv_name, w), true, nullptr);
        if (json) open_source(jsonl[w + 1], part_name(jsonl_name, w), false, nullptr);
    }
    const std::string csv_temporary = std::string(".") + csv_name + ".tmp", jsonl_temporary = std::string(".") + jsonl_name + ".tmp";
    std::FILE *out = std::fopen(csv_temporary.c_str(), "wb");
    std::FILE *out_json = json ? std::fopen(jsonl_temporary.c_str(), "wb") : nullptr;
    bool ok = out != nullptr && (!json || out_json != nullptr) && std::fputs(header.c_str(), out) >= 0;
    StudyTable table;
    ok = ok && table_open(table);
    StudyRow row;
    while (ok && table_next(table, row)) {
        if (!mine(row.number)) continue;
        const std::uint64_t digest = row_digest(row);
        const std::string *line = line_of(csv, row.number, digest);
        const std::string *json_line = json ? line_of(jsonl, row.number, digest) : nullptr;
        if (line == nullptr || (json && json_line == nullptr)) {
            ++missing;
            continue;
        }
        ++kept;
        ok = std::fputs(line->c_str(), out) >= 0 && (!json || std::fputs(json_line->c_str(), out_json) >= 0);
    }
    table_close(table);
    for (Source *set : {csv, jsonl})
        for (int s = 0; s < 1 + part_count; ++s)
            if (set[s].file != nullptr) std::fclose(set[s].file);
    errno = 0;
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    if (out_json != nullptr && std::fclose(out_json) != 0) ok = false;
#ifdef _WIN32
    if (ok) std::remove(csv_name), std::remove(jsonl_name);
#endif
    // The workers' files go only once both are in place: a kill between the renames loses nothing.
    ok = ok && (!json || std::rename(jsonl_temporary.c_str(), jsonl_name) == 0) && std::rename(csv_temporary.c_str(), csv_name) == 0;
    if (!ok) {
        std::fprintf(stderr, "pelmar_initial: cannot write %s: %s\n", csv_name, std::strerror(errno != 0 ? errno : EIO));
        std::remove(csv_temporary.c_str());
        std::remove(jsonl_temporary.c_str());
        return false;
    }
    for (int w = 0; w < part_count; ++w) {
        std::remove(part_name(csv_name, w).c_str());
        std::remove(part_name(jsonl_name, w).c_str());
    }
    return true;
}

// Appends one line with one write: a kill leaves it whole or absent.
static bool append(int fd, const std::string &line) {
    return fd < 0 || write(fd, line.data(), static_cast<unsigned>(line.size())) == static_cast<long>(line.size());
}

// Worker `w` of `workers`: the rows of the shard that study.csv has no line for, every one whose
// place among them is w modulo workers, computed and appended to the worker's own files; after
// each, one byte on `progress`.
static int worker(int w, int workers, int progress) {
    StudyTable table;
    if (!table_open(table)) return 1;
    Source done;
    open_source(done, csv_name, true, nullptr);
    const std::string csv_part = part_name(csv_name, w), jsonl_part = part_name(jsonl_name, w);
    const int csv = open(csv_part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_BINARY, 0666);
    const int jsonl = rec.json ? open(jsonl_part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_BINARY, 0666) : -1;
    if (csv < 0 || (rec.json && jsonl < 0)) {
        std::fprintf(stderr, "pelmar_initial: cannot create %s: %s\n", (csv < 0 ? csv_part : jsonl_part).c_str(), std::strerror(errno));
        return 1;
    }
    rows_start();
    StudyRow row;
    RowResult result;
    long place = 0;
    bool ok = true;
    while (ok && table_next(table, row)) {
        if (!mine(row.number)) continue;
        while (done.row != 0 && done.row < row.number) advance(done);
        if (done.row == row.number) continue;  // kept from an earlier run
        if (place++ % workers != w) continue;
        // The digest before the row runs: it is of the row and the command line, not of what the row set.
        const std::uint64_t digest = row_digest(row);
        row_run(row, result);
        // study.jsonl's line first: a row counts as done only when study.csv has it too.
        ok = append(jsonl, jsonl_line(row.number, result, digest)) && append(csv, csv_line(row.number, result, digest));
        if (progress >= 0 && write(progress, "+", 1) != 1) {
            // Only the progress line misses it: the results are in the files.
        }
    }
    rows_end();
    table_close(table);
    if (done.file != nullptr) std::fclose(done.file);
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
    const bool usable = table_open(table);
    table_close(table);
    if (!usable) return 2;
    const std::string header = csv_header();

    // 2. What an earlier run of the same study finished is kept, in order; the rest is to do.
    long kept = 0, to_do = 0;
    if (!merged(header, kept, to_do)) return 1;

    // 3. The rows to do, on both cores: two workers take alternate rows (the analysis record is
    // one per process, so the cores get processes, not threads). Windows runs them in this process.
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    long done = 0;  // rows the workers computed, as they said
#ifdef _WIN32
    ok = worker(0, 1, -1) == 0;
    done = to_do;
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
            _exit(worker(w, workers, pipe_fd[1]));
        }
        if (pid[w] < 0) ok = false;
    }
    close(pipe_fd[1]);
    // Each finished row sends one byte; the pipe ends when both workers have.
    const bool terminal = isatty(2) != 0;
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

    // 4. The workers' lines brought in, every row in input order; then every row must have one.
    long now_kept = 0, missing = 0;
    ok = merged(header, now_kept, missing) && ok;
    if (missing > 0) {
        std::fprintf(stderr, "pelmar_initial: %ld rows have no result; run the study again to complete them\n", missing);
        return 1;
    }
    std::printf("study: %ld rows, %ld computed in %.3g s, %ld kept from an earlier run; results in %s%s\n", now_kept,
                done, seconds, kept, csv_name, rec.json ? " and study.jsonl" : "");
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
