// One row of a study: the command line's settings and the row's own, the stages as main runs them, the row's result.
#include "study/study.h"

#include "ground/ground.h"
#include "input/input.h"
#include "response/response.h"
#include "results/results.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#define chdir _chdir
#define getcwd _getcwd
#define dup _dup
#define dup2 _dup2
#define lseek _lseek
#define read _read
#define close _close
#define mkdir(name, mode) _mkdir(name)
static const char *const null_device = "NUL";
#else
#include <unistd.h>
static const char *const null_device = "/dev/null";
#endif

// The record as the command line left it (the settings every row starts from), and the output
// folder: each row starts from a copy, so nothing one row sets leaks into the next.
static AnalysisRecord defaults;
static std::string output_folder;
// The report of a row without files goes to the null device: the stages that print the modes
// write as they would, and nothing is kept.
static std::FILE *null_report = nullptr;
// stderr during a row goes to this file, read back as the row's message.
static std::FILE *caught = nullptr;
static int saved_stderr = -1, saved_stdout = -1;

void rows_start() {
    defaults = rec;
    char here[4096];
    output_folder = getcwd(here, sizeof here) != nullptr ? here : ".";
    // The console: the stages print the modes and the prompts; in a study nobody reads them.
    std::fflush(stdout);
    saved_stdout = dup(1);
    const int null_fd = open(null_device, O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 1);
        close(null_fd);
    }
    std::fflush(stderr);
    caught = std::tmpfile();
    if (caught != nullptr) {
        saved_stderr = dup(2);
        dup2(fileno(caught), 2);
    }
}

void rows_end() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_stdout >= 0) dup2(saved_stdout, 1);
    if (saved_stderr >= 0) dup2(saved_stderr, 2);
}

// What the row said on stderr: a line each, the program's name and the usage lines left out.
static std::string row_message() {
    std::fflush(stderr);
    if (caught == nullptr) return "";
    std::string text, line;
    const long size = lseek(2, 0, SEEK_CUR);
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        lseek(2, 0, SEEK_SET);
        const long got = read(2, &text[0], static_cast<unsigned>(size));
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    // Back to empty for the next row.
    lseek(2, 0, SEEK_SET);
#ifndef _WIN32
    if (ftruncate(2, 0) != 0) {
        // Harmless: the next row writes over it from the start, and only as far as it wrote is read.
    }
#else
    _chsize(2, 0);
#endif
    std::string message;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        line.assign(text, at, end - at);
        at = end + 1;
        if (line.empty() || line.compare(0, 6, "usage:") == 0 || line.compare(0, 5, "Try '") == 0) continue;
        if (line.compare(0, 16, "pelmar_initial: ") == 0) line.erase(0, 16);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        message += (message.empty() ? "" : " | ") + line;
    }
    return message;
}

// A record or a spectrum read and checked once for every row that names it, with the unit it was
// read under (a two-column record needs one; an .AT2 file states g). A file that cannot be used
// keeps the stderr line that refused it, said again for each row.
struct Loaded {
    bool ok = false;
    std::string refusal;
    int unit = -1;
    GroundRecord record;
    std::unique_ptr<SpectrumTable> table;  // 64 KiB: on the heap, and only for a spectrum
};
static std::map<std::string, Loaded> loaded;

// Opens and reads the file named `name` for the row (a name as typed, found from `folder`),
// `spectrum` or a record: true when it can be used.
static bool load(const char *name, const std::string &folder, bool is_spectrum) {
    const std::string key = std::string(is_spectrum ? "s" : "r") + std::to_string(rec.ground_unit) + "|" + folder + "|" + name;
    auto found = loaded.find(key);
    if (found == loaded.end()) {
        Loaded l;
        // The name means what it means from its folder; the messages name it as typed.
        char here[4096];
        const bool moved = getcwd(here, sizeof here) != nullptr && chdir(folder.c_str()) == 0;
        if (is_spectrum) {
            spectrum_open();
            spectrum = SpectrumTable{};
            l.ok = spectrum_read();
            if (l.ok) l.table = std::make_unique<SpectrumTable>(spectrum);
        } else {
            ground_motion_open();
            l.ok = ground_motion_read();
            if (l.ok) l.record = ground;
        }
        if (moved && chdir(here) != 0) {
            // The folder just left cannot be entered again: the row's files, if any, fail and say so.
        }
        l.unit = rec.ground_unit;
        l.refusal = row_message();
        found = loaded.emplace(key, std::move(l)).first;
    }
    const Loaded &l = found->second;
    if (!l.ok) {
        std::fputs(l.refusal.c_str(), stderr);  // said again, for this row's message
        std::fputc('\n', stderr);
        return false;
    }
    rec.ground_unit = l.unit;
    if (is_spectrum) spectrum = *l.table;
    else {
        ground = l.record;
        if (!ground_peak()) return false;  // under this row's scale
    }
    return true;
}

// The row's options, as the command line would take them: 0 or the exit status.
static int row_settings(const StudyRow &row, const char *&qualifier) {
    static const struct { int col; const char *option; } options[] = {
        {col_record_units, "ground-units"}, {col_record_scale, "ground-scale"},
        {col_spectrum_damping, "spectrum-damping"}, {col_duration, "duration"}, {col_step, "step"}};
    for (const auto &o : options) {
        const std::string &cell = row.cells[o.col];
        if (cell.empty()) continue;
        if (const int refused = row_option(o.option, cell.c_str())) return refused;
        if (qualifier == nullptr && (o.col == col_record_units || o.col == col_record_scale)) qualifier = o.option;
    }
    if (!row.cells[col_record].empty()) rec.ground_file = row.cells[col_record].c_str();
    if (!row.cells[col_spectrum].empty()) rec.spectrum_file = row.cells[col_spectrum].c_str();
    return row_settings_refused(qualifier);
}

// What main's stop_for_the_model says, for the row's message.
static int stopped_for_the_model() {
    std::fprintf(stderr, "pelmar_initial: %s; nothing was written and the earlier results are kept\n", rec.fault);
    if (study_options.row_files) abandon_output_files();
    return 4;
}

// The stages, in main's order from the spectrum and the record on: the row's exit status.
static int row_stages(const StudyRow &row) {
    // A row with more or fewer fields than the header has its cells in other columns' places.
    if (row.fields != row.header_fields) {
        std::fprintf(stderr, "pelmar_initial: the row has %zu fields and the header %zu; nothing was written and the "
                             "earlier results are kept\n", row.fields, row.header_fields);
        return 3;
    }
    const char *qualifier = study_options.qualifier;
    if (const int refused = row_settings(row, qualifier)) return refused;
    const bool shaken = rec.ground_file != nullptr, spectrum = rec.spectrum_file != nullptr;
    // A row's own file is found from the table's folder, the command line's from where the run started.
    if (spectrum && !load(rec.spectrum_file, row.cells[col_spectrum].empty() ? study_options.start_folder
                                                                            : study_options.table_folder, true))
        return 2;
    if (shaken && !load(rec.ground_file, row.cells[col_record].empty() ? study_options.start_folder
                                                                       : study_options.table_folder, false))
        return 2;
    if (study_options.row_files) {
        if (!open_output_files()) return 1;
    } else {
        rec.pFile[0] = null_report;
    }
    both("\n\n pelmar_initial  ver 1.0 \n");
    both(" January 7, 2010\n");
    rec.n = 2;
    const char *cells[answer_columns];
    for (int c = 0; c < answer_columns; ++c) cells[c] = row.cells[c].c_str();
    data_input_from(cells);
    if (!rec.answers_complete) {
        if (study_options.row_files) abandon_output_files();
        return 3;
    }
    if (!analyse_model()) return stopped_for_the_model();
    if (rec.output_abandoned) return 1;
    if (!study_options.row_files) return 0;
    results_written();
    return close_output_files() ? 0 : 1;
}

void row_run(const StudyRow &row, RowResult &out) {
    rec = defaults;
    if (null_report == nullptr) {
        null_report = std::fopen(null_device, "w");
        if (null_report != nullptr) std::setvbuf(null_report, nullptr, _IOFBF, 1 << 16);
    }
    out.json = Json();
    bool moved = false;
    if (study_options.row_files) {
        // The row's own folder, as -o would name it: its files as a single run of the row writes them.
        const std::string folder = "row-" + std::to_string(row.number);
        mkdir(folder.c_str(), 0777);
        moved = chdir(folder.c_str()) == 0;
        if (!moved) std::fprintf(stderr, "pelmar_initial: cannot use the output folder '%s': %s\n", folder.c_str(),
                                 std::strerror(errno));
    }
    out.status = study_options.row_files && !moved ? 1 : row_stages(row);
    if (out.status == 0) out.json = run_json();
    if (moved && chdir(output_folder.c_str()) != 0) {
        // As above: the next row's folder is then made where the run stands, and named in its message.
    }
    // A stage that gave up its files closed the report's stream with them.
    if (rec.pFile[0] == nullptr && !study_options.row_files) null_report = nullptr;
    rec.pFile[0] = nullptr;
    out.message = row_message();
}
