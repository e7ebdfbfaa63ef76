// A study: many models and records in one run, one result line per row of a table, split over cores and machines.
#pragma once
//
// The room above results/: it runs the same stages as main, row by row, and takes each row's
// figures from the object pelmar.json is built from, so a row's line holds exactly what a single
// run of that row would report. Only frame/main.cpp includes it.

#include "frame/frame.h"
#include "results/json_summary.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The whole study (--study=FILE): read the table, keep the results an earlier run of it left,
// compute the rest on both cores, write study.csv (and study.jsonl) in input order. The exit
// status: 0 when every row has its line (whatever each row's own status), 2 for a table that
// cannot be used, 1 for results that could not be written.
int study_run();

// ---- The table (study/table.cpp) -------------------------------------------------------------
// Its columns: the thirteen answers in the dialogue's order, then the optional ones.
enum StudyColumn : int {
    col_units, col_m11, col_m12, col_m22, col_k11, col_k12, col_k22, col_zeta1, col_zeta2,
    col_v1, col_v2, col_x1, col_x2,
    col_record, col_record_units, col_record_scale, col_spectrum, col_spectrum_damping, col_duration, col_step,
    col_count
};
constexpr int answer_columns = 13;
extern const char *const study_column_names[col_count];

// The table read one record at a time (CSV as spreadsheets and pandas write it: quoted fields
// with doubled quotes and line ends inside, LF or CR LF, a UTF-8 byte-order mark), so that memory
// does not grow with the number of rows.
struct StudyTable {
    std::FILE *file = nullptr;
    int where[col_count] = {};  // field index of each column, -1 when the table has none
    std::size_t fields = 0;     // of the header
    long rows = 0;              // data rows read so far; the next row's number is rows + 1
};
// A data row: its number (1 for the first after the header), its cells by column ("" for a
// column the table lacks), and how many fields it had (a row unlike its header is its own fault).
struct StudyRow {
    long number = 0;
    std::string cells[col_count];
    std::size_t fields = 0;
    std::size_t header_fields = 0;
};
// Opens the table and reads its header: false after one stderr line (a missing or unknown
// column, named; a table that cannot be read).
bool table_open(StudyTable &t);
bool table_next(StudyTable &t, StudyRow &row);  // false at the end of the table
void table_close(StudyTable &t);
// What makes a row's result: its cells by column name, and the command line's settings. Two rows
// with the same digest have the same result; a rerun keeps a line only if its row still has it.
std::uint64_t row_digest(const StudyRow &row);

// ---- A row (study/row.cpp) -------------------------------------------------------------------
struct RowResult {
    int status = 0;        // the exit status a single run of the row would have
    std::string message;   // what it would have said on stderr, a line per " | ", without the program's name
    Json json;             // pelmar.json's object; null when the row gives no results
};
// Once per process before its first row: the console and the history files silenced, stderr caught.
void rows_start();
void rows_end();
// The row's run: the command line's settings, the row's own, the stages as main runs them.
void row_run(const StudyRow &row, RowResult &out);

// ---- The result lines (study/lines.cpp) ------------------------------------------------------
std::string csv_header();  // with its line end
std::string csv_line(long row, const RowResult &r, std::uint64_t digest);
std::string jsonl_line(long row, const RowResult &r, std::uint64_t digest);
