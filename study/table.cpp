// The study's table: CSV as spreadsheets and pandas write it, read a record at a time, and each row's digest.
#include "study/study.h"

#include <cerrno>
#include <cstring>

const char *const study_column_names[col_count] = {
    "units", "m11", "m12", "m22", "k11", "k12", "k22", "zeta1", "zeta2", "v1", "v2", "x1", "x2",
    "record", "record_units", "record_scale", "spectrum", "spectrum_damping", "duration", "step"};

// One CSV record into `fields`; false at the end of the file. A quoted field may hold commas,
// doubled quotes and line ends; a CR before LF ends the line like LF alone.
static bool csv_record(std::FILE *f, std::vector<std::string> &fields) {
    fields.assign(1, std::string());
    int c = std::getc(f);
    if (c == EOF) return false;
    bool quoted = false;
    for (; c != EOF; c = std::getc(f)) {
        std::string &field = fields.back();
        if (quoted) {
            if (c != '"') field += static_cast<char>(c);
            else if ((c = std::getc(f)) == '"') field += '"';
            else {
                quoted = false;
                std::ungetc(c, f);
            }
            continue;
        }
        if (c == '"') quoted = true;
        else if (c == ',') fields.emplace_back();
        else if (c == '\n') break;
        else if (c == '\r') {
            const int next = std::getc(f);
            if (next == '\n') break;
            if (next != EOF) std::ungetc(next, f);
            field += '\r';
        } else field += static_cast<char>(c);
    }
    return true;
}

bool table_open(StudyTable &t) {
    const char *const name = study_options.file;
    t.file = std::fopen(study_options.table.c_str(), "rb");
    if (t.file == nullptr) {
        std::fprintf(stderr, "pelmar_initial: cannot read the study '%s': %s\n", shown(name).c_str(), std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    if (!csv_record(t.file, names)) {
        std::fprintf(stderr, "pelmar_initial: %s: the study is empty; its first line names the columns\n", shown(name).c_str());
        return false;
    }
    if (names[0].compare(0, 3, "\xEF\xBB\xBF") == 0) names[0].erase(0, 3);  // a spreadsheet's byte-order mark
    for (int &w : t.where) w = -1;
    t.fields = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        int col = 0;
        while (col < col_count && names[i] != study_column_names[col]) ++col;
        if (col == col_count) {
            std::fprintf(stderr, "pelmar_initial: %s: unknown column '%s' (the columns are units m11 m12 m22 k11 k12 "
                                 "k22 zeta1 zeta2 v1 v2 x1 x2, and record record_units record_scale spectrum "
                                 "spectrum_damping duration step)\n", shown(name).c_str(), shown(names[i].c_str()).c_str());
            return false;
        }
        if (t.where[col] >= 0) {
            std::fprintf(stderr, "pelmar_initial: %s: the column '%s' is named twice\n", shown(name).c_str(),
                         study_column_names[col]);
            return false;
        }
        t.where[col] = static_cast<int>(i);
    }
    std::string missing;
    for (int col = 0; col < answer_columns; ++col)
        if (t.where[col] < 0) missing += std::string(missing.empty() ? "" : " ") + study_column_names[col];
    if (!missing.empty()) {
        std::fprintf(stderr, "pelmar_initial: %s: the study has no column for the answers %s\n", shown(name).c_str(),
                     missing.c_str());
        return false;
    }
    return true;
}

bool table_next(StudyTable &t, StudyRow &row) {
    static std::vector<std::string> fields;
    for (;;) {
        if (!csv_record(t.file, fields)) return false;
        // An empty line (one a spreadsheet leaves at the end) is no row.
        if (fields.size() == 1 && fields[0].empty()) continue;
        break;
    }
    row.number = ++t.rows;
    row.fields = fields.size();
    row.header_fields = t.fields;
    for (int col = 0; col < col_count; ++col) {
        const int w = t.where[col];
        row.cells[col] = w >= 0 && static_cast<std::size_t>(w) < fields.size() ? fields[static_cast<std::size_t>(w)]
                                                                              : std::string();
    }
    return true;
}

void table_close(StudyTable &t) {
    if (t.file != nullptr) std::fclose(t.file);
    t.file = nullptr;
}

// FNV-1a, 64 bits: a digest against a changed row, not against an adversary.
static void mix(std::uint64_t &h, const std::string &text) {
    for (const unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    h = (h ^ 0x1f) * 0x100000001b3ull;  // a separator, so that "1","23" and "12","3" differ
}

std::uint64_t row_digest(const StudyRow &row) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The program and the settings every row shares (taken once, from the command line's record,
    // before any row has run), then the row's own cells by name.
    static std::string shared;
    if (shared.empty()) {
        char text[512];
        std::snprintf(text, sizeof text, "%s|%.17g|%.17g|%s|%d|%.17g|%s|%.17g", PELMAR_VERSION, rec.duration,
                      rec.step, rec.ground_file != nullptr ? rec.ground_file : "", rec.ground_unit, rec.ground_scale,
                      rec.spectrum_file != nullptr ? rec.spectrum_file : "", rec.spectrum_damping);
        shared = text;
    }
    mix(h, shared);
    char fields[32];
    std::snprintf(fields, sizeof fields, "%zu", row.fields);
    mix(h, fields);
    for (int col = 0; col < col_count; ++col) {
        mix(h, study_column_names[col]);
        mix(h, row.cells[col]);
    }
    return h;
}
