// Studies: each row's line against a single run of the row, a kill then a rerun, shards merged, the table's refusals.
#include "harness.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

const std::string frame = "2,5000,0,2500,592176,-197392,197392";
const std::string header = "units,m11,m12,m22,k11,k12,k22,zeta1,zeta2,v1,v2,x1,x2,record,record_units,spectrum,"
                           "spectrum_damping\r\n";

// One row of the study and the single run it stands for: the same answers and options.
struct StudyCase {
    const char *what;
    std::string cells;                // the row, after the header above
    std::string answers;              // the single run's answers
    std::vector<std::string> args;    // the single run's options (besides --json)
};

// A good row under El Centro, a model that is not physical, a record that cannot be read, a
// spectrum, a unit answer the dialogue refuses, a number in a spreadsheet's quoted cell, and the
// good row again, so that a row written under another's number would show.
std::vector<StudyCase> study_cases() {
    return {
        {"under El Centro", frame + ",0.02,0.02,0,0,0,0,elcentro.txt,g,,", "2 5000 0 2500 592176 -197392 197392 0.02 0.02 0 0 0 0",
         {"--ground-motion=elcentro.txt", "--ground-units=g"}},
        {"not physical", "2,-5000,0,2500,592176,-197392,197392,0.02,0.02,0,0,0,0,,,,",
         "2 -5000 0 2500 592176 -197392 197392 0.02 0.02 0 0 0 0", {}},
        {"a record that cannot be read", frame + ",0.02,0.02,0,0,0,0,no-such-record.txt,g,,",
         "2 5000 0 2500 592176 -197392 197392 0.02 0.02 0 0 0 0", {"--ground-motion=no-such-record.txt", "--ground-units=g"}},
        {"a spectrum", frame + ",0.05,0.03,0,0,0.01,0,,g,design.txt,0.05", "2 5000 0 2500 592176 -197392 197392 0.05 0.03 0 0 0.01 0",
         {"--spectrum=design.txt", "--ground-units=g", "--spectrum-damping=0.05"}},
        {"a unit answer refused", "3,5000,0,2500,592176,-197392,197392,0.02,0.02,0,0,0,0,,,,",
         "3 5000 0 2500 592176 -197392 197392 0.02 0.02 0 0 0 0", {}},
        {"a quoted cell", "1,\"386\",0,772,200,-100,100,\"0.05\",0.05,0,0,1,0,,,,", "1 386 0 772 200 -100 100 0.05 0.05 0 0 1 0", {}},
        {"under El Centro again", frame + ",0.05,0.05,0,0,0,0,elcentro.txt,g,,", "2 5000 0 2500 592176 -197392 197392 0.05 0.05 0 0 0 0",
         {"--ground-motion=elcentro.txt", "--ground-units=g"}},
    };
}

void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string study_folder() {
    const std::string dir = make_temp_dir();
    write(dir + "/elcentro.txt", read_file(std::string(PELMAR_EXAMPLES) + "/elcentro-1940-ns.txt"));
    write(dir + "/design.txt", read_file(std::string(PELMAR_EXAMPLES) + "/design_spectrum.txt"));
    std::string table = header;
    for (const StudyCase &c : study_cases()) table += c.cells + "\r\n";
    write(dir + "/study.csv", table);
    return dir;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fields of one study.csv line (its quoted message may hold commas).
std::vector<std::string> fields_of(const std::string &line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

// stderr of a single run as a study's message: a line each, without the program's name.
std::string as_message(const std::string &err) {
    std::string message;
    for (std::string line : lines_of(err)) {
        if (line.rfind("pelmar_initial: ", 0) == 0) line.erase(0, 16);
        if (line.empty() || line.rfind("usage:", 0) == 0 || line.rfind("Try '", 0) == 0) continue;
        message += (message.empty() ? "" : " | ") + line;
    }
    return message;
}

RunResult study(const std::string &dir, std::vector<std::string> args, const std::string &out = "out") {
    RunSetup setup;
    mkdir((dir + "/" + out).c_str(), 0777);
    setup.args = {"-o", out, "--study=study.csv"};
    setup.args.insert(setup.args.end(), args.begin(), args.end());
    return run_program("", dir, setup);
}

// Each row's line holds what a single run of the row gives: its exit status, its stderr, and
// with status 0 its pelmar.json object whole; study.csv's figures are that object's numbers.
TEST(Study, EachRowGivesWhatASingleRunOfItGives) {
    const std::string dir = study_folder();
    const RunResult r = study(dir, {"--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> csv = lines_of(read_file(dir + "/out/study.csv"));
    const std::vector<std::string> jsonl = lines_of(read_file(dir + "/out/study.jsonl"));
    const std::vector<StudyCase> cases = study_cases();
    ASSERT_EQ(csv.size(), cases.size() + 1);  // the header, then a line per row: none stopped the study
    ASSERT_EQ(jsonl.size(), cases.size());
    const std::vector<std::string> columns = fields_of(csv[0]);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        RunSetup setup;
        setup.args = cases[i].args;
        setup.args.push_back("--json");
        // In a folder of its own with the same files, so that the names in pelmar.json agree too.
        const std::string alone_dir = dir + "/single" + std::to_string(i);
        mkdir(alone_dir.c_str(), 0777);
        for (const char *name : {"/elcentro.txt", "/design.txt"}) write(alone_dir + name, read_file(dir + name));
        const RunResult single = run_program(cases[i].answers + "\n", alone_dir, setup);
        Json line = Json::parse(jsonl[i]);
        EXPECT_EQ(line["row"], i + 1);
        EXPECT_EQ(line["status"], single.status);
        EXPECT_EQ(line["message"], as_message(single.err));
        const std::vector<std::string> fields = fields_of(csv[i + 1]);
        ASSERT_EQ(fields.size(), columns.size());
        EXPECT_EQ(fields[0], std::to_string(i + 1));
        EXPECT_EQ(fields[1], std::to_string(single.status));
        EXPECT_EQ(fields[2], as_message(single.err));
        if (single.status != 0) {
            EXPECT_EQ(line.size(), 4u) << "a row without results holds row, digest, status and message";
            continue;
        }
        for (const char *key : {"row", "digest", "status", "message"}) line.erase(key);
        const Json alone = Json::parse(single.file("pelmar.json"));
        EXPECT_EQ(line, alone);
        // A few of study.csv's figures, read back as the doubles pelmar.json holds.
        const struct { const char *column, *pointer; } figures[] = {
            {"period1", "/modes/0/period"}, {"effective_mass_percent2", "/modes/1/effective_mass_percent"},
            {"displacement2", "/peaks/displacement/1/max_abs"}, {"displacement2_time", "/peaks/displacement/1/time"},
            {"base_shear", "/ground_motion/base_shear/max_abs"}, {"spring2_drift", "/ground_motion/springs/1/extension/max_abs"},
            {"cqc_base_shear", "/spectrum/cqc/base_shear"}, {"srss_drift", "/spectrum/srss/drift"}};
        for (const auto &f : figures) {
            const std::size_t at = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), f.column) - columns.begin());
            ASSERT_LT(at, columns.size()) << f.column;
            const Json::json_pointer where(f.pointer);
            if (!alone.contains(where)) {
                EXPECT_EQ(fields[at], "") << f.column;
                continue;
            }
            const double value = std::strtod(fields[at].c_str(), nullptr);
            EXPECT_TRUE(std::isfinite(value) && value == alone.at(where).get<double>()) << f.column << " = " << fields[at];
        }
    }
}

// Starts the study in the background; its pid.
pid_t start_study(const std::string &dir) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::freopen("/dev/null", "w", stdout);
        execl(PELMAR_EXE, PELMAR_EXE, "-o", "out", "--json", "--study=study.csv", static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// A study killed part way, then run again, gives the files of a study never interrupted; run
// once more it computes nothing, and keeps every line it finished (a changed line stays changed).
TEST(Study, AKillThenARerunGivesTheUninterruptedResults) {
    const std::string dir = study_folder();
    std::string table = read_file(dir + "/study.csv");
    std::string rows = table.substr(header.size());
    for (int copy = 0; copy < 150; ++copy) table += rows;  // about a thousand rows, seconds of work
    write(dir + "/study.csv", table);
    ASSERT_EQ(study(dir, {"--json"}, "whole").status, 0);

    mkdir((dir + "/out").c_str(), 0777);
    const pid_t pid = start_study(dir);
    // Killed once a hundred lines are in: the workers are part way through their rows, each
    // appending to its own file until the study merges them.
    const auto lines_in = [&] {
        return lines_of(read_file(dir + "/out/.study.csv.1")).size() + lines_of(read_file(dir + "/out/.study.csv.2")).size();
    };
    for (int wait = 0; wait < 2000 && lines_in() < 100; ++wait) usleep(5000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    usleep(100000);  // the workers follow their parent
    ASSERT_EQ(read_file(dir + "/out/study.csv"), read_file(dir + "/whole/study.csv").substr(0, read_file(dir + "/whole/study.csv").find('\n') + 1))
        << "the study ended before the kill";

    // A line cut short (as a kill in the middle of a write would leave it) is no result.
    // Its row number and digest are whole, the rest is not.
    const std::string whole_jsonl = read_file(dir + "/whole/study.jsonl");
    const std::size_t last = whole_jsonl.rfind('\n', whole_jsonl.size() - 2);
    std::ofstream(dir + "/out/.study.jsonl.2", std::ios::app) << whole_jsonl.substr(last + 1, 80);
    const std::string whole_csv = read_file(dir + "/whole/study.csv");
    std::ofstream(dir + "/out/.study.csv.2", std::ios::app) << whole_csv.substr(whole_csv.rfind('\n', whole_csv.size() - 2) + 1, 40);
    const RunResult again = study(dir, {"--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(dir + "/out/study.csv"), read_file(dir + "/whole/study.csv"));
    EXPECT_EQ(read_file(dir + "/out/study.jsonl"), read_file(dir + "/whole/study.jsonl"));

    // Finished rows are kept, not computed again: a mark put in row 1's line survives a rerun.
    std::string csv = read_file(dir + "/out/study.csv");
    const std::size_t row1 = csv.find("\n1,0,\"\"");
    ASSERT_NE(row1, std::string::npos);
    csv.replace(row1, 7, "\n1,0,\"kept\"");
    write(dir + "/out/study.csv", csv);
    const RunResult third = study(dir, {"--json"});
    EXPECT_NE(third.out.find(", 0 computed"), std::string::npos) << third.out;
    EXPECT_EQ(read_file(dir + "/out/study.csv"), csv);
}

// A changed row is computed again, under its number, and the others are kept.
TEST(Study, AChangedRowIsComputedAgain) {
    const std::string dir = study_folder();
    ASSERT_EQ(study(dir, {}).status, 0);
    const std::vector<std::string> first = lines_of(read_file(dir + "/out/study.csv"));
    std::string table = read_file(dir + "/study.csv");
    const std::size_t at = table.find(",0.05,0.05,0,0,0,0,elcentro.txt");  // the last row
    ASSERT_NE(at, std::string::npos);
    table.replace(at, 10, ",0.07,0.07");
    write(dir + "/study.csv", table);
    const RunResult r = study(dir, {});
    EXPECT_NE(r.out.find("1 computed"), std::string::npos) << r.out;
    const std::vector<std::string> second = lines_of(read_file(dir + "/out/study.csv"));
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i + 1 < first.size(); ++i) EXPECT_EQ(second[i], first[i]);
    EXPECT_NE(second.back(), first.back());
    EXPECT_EQ(second.back().substr(0, 4), "7,0,");
}

// Four shards, each in its own folder, hold between them the lines of one whole run.
TEST(Study, ShardsMergeIntoOneRun) {
    const std::string dir = study_folder();
    ASSERT_EQ(study(dir, {"--json"}, "whole").status, 0);
    std::vector<std::string> merged, merged_json;
    for (int k = 1; k <= 4; ++k) {
        const std::string out = "shard" + std::to_string(k);
        const RunResult r = study(dir, {"--json", "--shard=" + std::to_string(k) + "/4"}, out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(read_file(dir + "/" + out + "/study.csv"));
        merged.insert(merged.end(), lines.begin() + 1, lines.end());
        for (const std::string &line : lines_of(read_file(dir + "/" + out + "/study.jsonl"))) merged_json.push_back(line);
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ((std::stol(lines[i]) - k) % 4, 0) << "shard " << k << " took row " << lines[i].substr(0, 3);
    }
    std::vector<std::string> whole = lines_of(read_file(dir + "/whole/study.csv"));
    whole.erase(whole.begin());
    std::vector<std::string> whole_json = lines_of(read_file(dir + "/whole/study.jsonl"));
    for (auto *v : {&merged, &whole, &merged_json, &whole_json}) std::sort(v->begin(), v->end());
    EXPECT_EQ(merged, whole);
    EXPECT_EQ(merged_json, whole_json);
}

// A table that cannot be used is refused whole, naming what is wrong, before any result is touched.
TEST(Study, ATableThatCannotBeUsedIsRefused) {
    const struct {
        const char *table;
        const char *line;
    } tables[] = {
        {"units,m11,m12,m22,k11,k12,k22,zeta1,zeta2,v1,v2,x1,x2,damping\n", "unknown column 'damping'"},
        {"units,m11,m12,m22,k11,k12,k22,zeta1,zeta2,v1,v2,x1\n", "the study has no column for the answers x2"},
        {"units,m11,m12,m22,k11,k12,k22,zeta1,zeta2,v1,v2,x1,x2,x1\n", "the column 'x1' is named twice"},
        {"", "the study is empty"},
    };
    for (const auto &t : tables) {
        SCOPED_TRACE(t.line);
        const std::string dir = make_temp_dir();
        write(dir + "/study.csv", t.table);
        const RunResult r = study(dir, {});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(t.line), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir + "/out/study.csv"), "");
    }
}

}  // namespace
