// Real fault cases: output files that cannot be created, replaced or written, a console that
// cannot be written, runs stopped halfway, answers mistyped at a terminal, and the final key
// wait with and without a terminal.
#include "expected_text.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <vector>
#include <unistd.h>

using expected::ends_with;

namespace {

// The folder as a run left it: each entry's name and contents ("<folder>" for a folder).
std::map<std::string, std::string> folder_of(const std::string &dir) {
    std::map<std::string, std::string> entries;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        entries[name] = e.is_directory()       ? "<folder>"
                        : e.is_regular_file() ? read_file(e.path().string())
                                              : "<not a file>";  // a FIFO is never opened
    }
    return entries;
}

// A run that cannot finish, or that is only asked about itself, in a folder holding the results
// of an earlier run.
struct FaultCase {
    const char *name;
    RunSetup setup = {};
    int status = 0;
    std::vector<const char *> err_lines = {};  // the stderr lines, in order, each holding its text
    const char *err_reason = "";          // held by every stderr line but the closing "kept" one
    std::vector<const char *> out_has = {};    // texts the console shows, in this order
    bool replaces = false;                // the four files are this run's, else the earlier ones
    const char *set_of = nullptr;         // else, when given, a faultless run's with these answers
    const char *typed = nullptr;          // the answers, when not the faultless ones below
    const char *disk_size = nullptr;      // the folder is a tmpfs of this size (root only)
    bool needs_root = false;              // the folder is set up as root for another user's run
    bool fat = false;                     // the folder is a FAT file system mounted through FUSE
    void (*prepare)(const std::string &dir) = nullptr;  // changes the earlier results' folder first
    const char *record = nullptr;         // a ground-motion record, written to ground.txt there first
    std::vector<const char *> report_has = {};  // texts the report holds
    long max_memory_mb = 0;               // the run's peak resident memory stays below this; 0: not checked
    bool memory_limit = false;            // sets a memory limit of its own: not under the address sanitizer
    // The same again with --json after an earlier --json run: pelmar.json is replaced with the
    // set or not at all.
    bool json = true;
};

const char *const kept_line = "no file was replaced; the earlier results are kept";

// 998,400 steps (stiff k22, 130 MB a file): long enough to be killed while it is written.
const char *const million_steps = "2 1 0 1 1 -0.001 6760000 0.02 0.02 0 0 1 1\n";
// A file whose fourteenth answer comes 5000 spaces after the thirteenth, in a later block than
// the one read with the answers: only a file read to its end (not taken for a pipe) finds it.
const std::string spaces_then_fourteen =
    "2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02" + std::string(5000, ' ') + "0.02\n";
// A self-excited second mode: the run completes, with one stderr line about the damping.
const char *const growing_mode = "2 1 0 1 2 -1 2 0.02 -0.1 0.5 -0.25 0.01 0.02\n";

// The run as the unprivileged user "nobody", who may write every earlier file but, in the
// sticky folder that sticky_folder_shared_with_nobody prepares, not rename over the two that root owns.
void as_nobody() {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

int status_of(pid_t pid);

// The program copied where "nobody" can reach it: the checkout may lie in a folder that only its
// owner may enter. Empty when even the temporary folder is out of nobody's reach.
const std::string &program_for_nobody() {
    static const std::string exe = [] {
        const std::string dir = make_temp_dir(), copy = dir + "/pelmar_initial";
        std::error_code ec;
        std::filesystem::copy_file(PELMAR_EXE, copy, ec);
        if (ec || chmod(dir.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) return std::string();
        const pid_t pid = fork();
        if (pid == 0) {
            as_nobody();
            _exit(access(copy.c_str(), X_OK) == 0 ? 0 : 1);
        }
        return status_of(pid) == 0 ? copy : std::string();
    }();
    return exe;
}

// What a check made while the run was asking found wrong; empty when all was well.
std::string found_while_asking;

// While a run waits for its answers, "nobody" tries to open each of its temporaries.
void others_try_to_read(const std::string &dir) {
    found_while_asking.clear();
    chmod(dir.c_str(), 0755);
    int hidden = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.' || name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
        ++hidden;
        const pid_t pid = fork();
        if (pid == 0) {
            as_nobody();
            _exit(open(e.path().c_str(), O_RDONLY) >= 0 ? 1 : 0);
        }
        if (status_of(pid) != 0) found_while_asking += name + " was readable by another user; ";
    }
    if (hidden != 4) found_while_asking += std::to_string(hidden) + " hidden temporaries, not 4; ";
}

// A console that went away: standard output is a pipe whose reading end is closed (`| true`).
void console_pipe_closed() {
    int p[2];
    if (pipe(p) != 0 || dup2(p[1], 1) < 0) _exit(126);
    close(p[0]);
    close(p[1]);
}

// Seven descriptors in all: the three standard ones and four more.
void seven_descriptors() {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    const rlimit limit = {7, 7};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
}

// The run starts in a folder that has been removed.
void in_a_deleted_folder() {
    if (mkdir("gone", 0700) != 0 || chdir("gone") != 0 || rmdir("../gone") != 0) _exit(126);
}

// The earlier results' folder as some cases need it: a folder where accel.out was, a FIFO
// where pelmar.out was (watched, so that any opening of it shows), and a sticky folder open to
// all where nobody owns the first two files and root the last two, which nobody may write (so
// the check before the dialogue passes) but not replace.
void folder_at_accel_out(const std::string &dir) {
    ASSERT_EQ(std::remove((dir + "/accel.out").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/accel.out").c_str(), 0755), 0);
}
int fifo_watch = -1;
void fifo_at_pelmar_out(const std::string &dir) {
    ASSERT_EQ(std::remove((dir + "/pelmar.out").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/pelmar.out").c_str(), 0644), 0);
    fifo_watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(inotify_add_watch(fifo_watch, (dir + "/pelmar.out").c_str(), IN_OPEN), 0);
}
void sticky_folder_shared_with_nobody(const std::string &dir) {
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    for (const char *name : {"pelmar.out", "disp.out"})
        ASSERT_EQ(chown((dir + "/" + name).c_str(), 65534, 65534), 0);
    for (const char *name : {"velox.out", "accel.out"})
        ASSERT_EQ(chmod((dir + "/" + name).c_str(), 0666), 0);
}

// The earlier files with no report and no displacement file beside them: a refused rename must
// take back the two files the run created, not only the ones it replaced.
void sticky_folder_with_two_files_missing(const std::string &dir) {
    sticky_folder_shared_with_nobody(dir);
    for (const char *name : {"pelmar.out", "disp.out"}) ASSERT_EQ(std::remove((dir + "/" + name).c_str()), 0);
}
// The folder and its files given to nobody, who runs there; while the run asks, accel.out is
// made read-only, which the run must see before it moves any file.
void folder_of_nobody(const std::string &dir) {
    for (const char *name : {"", "/pelmar.out", "/disp.out", "/velox.out", "/accel.out"})
        ASSERT_EQ(chown((dir + name).c_str(), 65534, 65534), 0);
}
void accel_out_made_read_only(const std::string &dir) { chmod((dir + "/accel.out").c_str(), 0444); }

// Whatever room the earlier results left on their small disk is taken by a file beside them.
void fill_the_disk(const std::string &dir) {
    std::ofstream filler(dir + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
}

void folder_at_pelmar_swap(const std::string &dir) { ASSERT_EQ(mkdir((dir + "/.pelmar.swap").c_str(), 0755), 0); }

// A swap record naming, for each of the four files, the hidden name `hidden[file]` for the new
// file and a fresh one for the earlier file; with a third field per line, which a record could
// once carry (the file's inode number, 0 for none) and which is ignored now.
void write_record(const std::string &dir, const std::vector<std::string> &hidden) {
    std::ofstream record(dir + "/.pelmar.swap");
    record << "pelmar_initial swap\n";
    for (const std::string &h : hidden)
        record << h << " " << h.substr(0, h.size() - 21) << ".fedcba9876543210.tmp 0\n";
    record << "end\n";
}

void another_users_record_in_a_sticky_folder(const std::string &dir) {
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    std::vector<std::string> hidden;
    for (const char *name : {"pelmar.out", "disp.out", "velox.out", "accel.out"}) {
        hidden.push_back(std::string(".") + name + ".0123456789abcdef.tmp");
        const std::string at = dir + "/" + hidden.back();
        std::ofstream(at) << "user 4242 was here\n";
        ASSERT_EQ(chown(at.c_str(), 4242, 4242), 0);
        ASSERT_EQ(chmod(at.c_str(), 0666), 0);
    }
    write_record(dir, hidden);
    ASSERT_EQ(chown((dir + "/.pelmar.swap").c_str(), 4242, 4242), 0);
}

// The run that is still asking, its answers to come through the pipe that the test keeps open.
pid_t live_run = -1;
int live_feed[2] = {-1, -1};
pid_t start_waiting_run(const std::string &dir, const int (&feed)[2]);
std::vector<std::string> hidden_files(const std::string &dir) {
    std::vector<std::string> hidden;
    for (const char *name : {"pelmar.out", "disp.out", "velox.out", "accel.out"})
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind(std::string(".") + name + ".", 0) == 0)
                hidden.push_back(e.path().filename().string());
    return hidden;
}
void a_live_run(const std::string &dir) {
    ASSERT_EQ(pipe2(live_feed, O_CLOEXEC), 0);
    live_run = start_waiting_run(dir, live_feed);
    for (int tries = 0; tries < 500 && hidden_files(dir).size() < 4; ++tries) usleep(10000);
    ASSERT_EQ(hidden_files(dir).size(), 4u);
}
void record_naming_a_live_runs_temporaries(const std::string &dir) {
    a_live_run(dir);
    write_record(dir, hidden_files(dir));
}

// The answers of the run that is killed in the middle of its swap.
const char *const finishing_answers = "2 1 0 1 1 -0.5 3 0.05 0.05 0 0 1 0\n";
pid_t start_run(const std::string &dir, const std::string &answers, std::vector<std::string> wrapper,
                const char *exe);
// strace kills the run at its fourth rename: the first file is in place, the second moved aside.
const std::vector<std::string> killed_at_fourth_rename = {"strace", "-f", "-o", "/dev/null", "-e", "trace=rename",
                                                          "-e", "inject=rename:signal=KILL:when=4"};
std::string answers_file(const char *typed) {
    const std::string inputs = make_temp_dir();
    chmod(inputs.c_str(), 0755);
    std::ofstream(inputs + "/answers") << typed;
    return inputs + "/answers";
}

// Members of group 4000, umask 002: 4243 made the earlier results' folder, 4244 runs now.
void as_member(uid_t user) {
    const gid_t team = 4000;
    if (setgroups(1, &team) != 0 || setgid(team) != 0 || setuid(user) != 0) _exit(126);
    umask(002);
}
void as_teammate() { as_member(4244); }
void killed_mid_swap_by_a_teammate(const std::string &dir) {
    for (const char *name : {"", "/pelmar.out", "/disp.out", "/velox.out", "/accel.out"}) {
        ASSERT_EQ(chown((dir + name).c_str(), 4243, 4000), 0);
        ASSERT_EQ(chmod((dir + name).c_str(), *name ? 0664 : 02775), 0);
    }
    const std::string answers = answers_file(finishing_answers);
    const pid_t pid = fork();
    if (pid == 0) {
        as_member(4243);
        const int in = open(answers.c_str(), O_RDONLY), null = open("/dev/null", O_WRONLY);
        if (chdir(dir.c_str()) != 0 || in < 0 || null < 0) _exit(126);
        dup2(in, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> args = killed_at_fourth_rename;
        args.push_back(program_for_nobody());
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_EQ(status_of(pid), 128 + SIGKILL);
}

// The FAT image of a case with `fat`, and the remount after a kill in the middle of the swap.
std::string fat_image;
void killed_mid_swap_then_remounted(const std::string &dir) {
    ASSERT_EQ(status_of(start_run(dir, answers_file(finishing_answers), killed_at_fourth_rename, PELMAR_EXE)),
              128 + SIGKILL);
    ASSERT_EQ(std::system(("fusermount -u '" + dir + "' && fusefat -o rw+ '" + fat_image + "' '" + dir +
                           "' >/dev/null 2>&1").c_str()), 0);
}

// A case is shown by its name in the test log, not as a dump of its bytes.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// What a run stopped by its answers says after naming the answer.
const char *const kept = "nothing was written and the earlier results are kept";

class EarlierResults : public ::testing::TestWithParam<FaultCase> {};

// Runs that do not finish: stopped by a signal, a limit, a file that cannot be written or
// replaced, their answers or their model. The earlier files stay as they were.
INSTANTIATE_TEST_SUITE_P(
    DoesNotFinish, EarlierResults,
    ::testing::Values(
        // An interrupted run gets its first answers only.
        FaultCase{.name = "Interrupted", .setup = {.interrupt = true}, .status = 128 + SIGINT,
                  .typed = "2 1 0 1\n"},
        // Room for the report and the console, not for the histories.
        FaultCase{.name = "FileSizeLimit", .setup = {.file_size_limit = 16 * 1024}, .status = 1,
                  .err_lines = {"disp.out", "velox.out", "accel.out", kept_line},
                  .err_reason = "File too large", .out_has = {"Output Files", "Press any key"}},
        // Killed outright: the next run removes the unfinished files.
        FaultCase{.name = "KilledDuringHistory", .setup = {.signal_in_history = SIGKILL},
                  .status = 128 + SIGKILL, .typed = million_steps, .json = false},
        // velox.out cannot be renamed over, after pelmar.out and disp.out were: both are put back.
        FaultCase{.name = "OneRenameRefused", .setup = {.in_child = as_nobody}, .status = 1,
                  .err_lines = {"velox.out", kept_line}, .err_reason = "Operation not permitted",
                  .needs_root = true, .prepare = sticky_folder_shared_with_nobody, .json = false},
        FaultCase{.name = "NewFilesTakenBackWhenARenameIsRefused", .setup = {.in_child = as_nobody}, .status = 1,
                  .err_lines = {"velox.out", kept_line}, .err_reason = "Operation not permitted",
                  .needs_root = true, .prepare = sticky_folder_with_two_files_missing, .json = false},
        FaultCase{.name = "FileMadeReadOnlyDuringTheDialogue",
                  .setup = {.in_child = as_nobody, .while_asking = accel_out_made_read_only,
                            .then_typed = "1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
                  .status = 1, .err_lines = {"accel.out", kept_line}, .err_reason = "Permission denied",
                  .typed = "2 1 0\n", .needs_root = true, .prepare = folder_of_nobody, .json = false},
        FaultCase{.name = "FolderNamedAccelOut", .status = 1, .err_lines = {"accel.out"},
                  .err_reason = "Is a directory", .prepare = folder_at_accel_out},
        // A folder where the swap record goes is found before the dialogue, not after it.
        FaultCase{.name = "FolderNamedPelmarSwap", .status = 1, .err_lines = {"cannot use .pelmar.swap"},
                  .err_reason = "Is a directory", .prepare = folder_at_pelmar_swap},
        // Someone else's files dressed as a killed run's swap: user 4242's record and four hidden
        // files of hers (mode 666) in a folder open to all (1777). Root's run, though it stops at
        // its first answer, must neither put them in place nor remove them.
        FaultCase{.name = "AnotherUsersRecordInAStickyFolder", .status = 1, .err_lines = {"cannot use .pelmar.swap"},
                  .err_reason = "another user's file", .typed = "2 x\n", .needs_root = true,
                  .prepare = another_users_record_in_a_sticky_folder, .json = false},
        // The temporaries of a run that is still asking for its answers outlast the next run's
        // sweep; and a record naming them moves nothing: they stay, and so do the earlier files.
        FaultCase{.name = "ALiveRunsTemporariesOutlastTheSweep", .status = 3,
                  .err_lines = {"answer 2 (m11): 'x' is not a number"}, .out_has = {"Enter m11 (kg)\n"},
                  .typed = "2 x\n", .prepare = a_live_run, .json = false},
        FaultCase{.name = "RecordNamingALiveRunsTemporaries", .status = 1,
                  .err_lines = {"cannot finish the swap recorded in .pelmar.swap"},
                  .err_reason = "a run still going holds it", .typed = "2 x\n",
                  .prepare = record_naming_a_live_runs_temporaries, .json = false},
        // A FIFO at the report's name is judged by its type: never opened, so its reader sees nothing.
        FaultCase{.name = "FifoNamedPelmarOut", .status = 1, .err_lines = {"pelmar.out"},
                  .err_reason = "not a regular file", .prepare = fifo_at_pelmar_out},
        FaultCase{.name = "TooFewDescriptors", .setup = {.in_child = seven_descriptors}, .status = 1,
                  .err_lines = {"cannot create"}, .err_reason = "Too many open files"},
        FaultCase{.name = "DeletedFolder", .setup = {.in_child = in_a_deleted_folder}, .status = 1,
                  .err_lines = {"cannot create pelmar.out"},
                  .err_reason = "the current folder has been deleted"},
        // Temporaries stay private until complete: another user cannot open one while the run
        // asks for its answers.
        FaultCase{.name = "TemporariesArePrivate", .setup = {.interrupt = true, .while_asking = others_try_to_read},
                  .status = 128 + SIGINT, .typed = "2 1 0 1\n", .needs_root = true, .json = false},
        // A control byte in a refused answer is shown escaped: raw, ESC[2K would erase the line.
        FaultCase{.name = "ControlBytesInAnAnswer", .status = 3,
                  .err_lines = {"answer 2 (m11): '\\x1b[2K1' is not a number"}, .err_reason = kept,
                  .out_has = {"Enter m11 (kg)\n"},
                  .typed = "2 \x1b[2K1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        // Answers from a file that are not numbers, or too few: the run stops at the answer it
        // names, after that answer's prompt.
        FaultCase{.name = "LastAnswerMistyped", .status = 3,
                  .err_lines = {"answer 13 (initial displacement 2): '38b' is not a number"},
                  .err_reason = kept, .out_has = {"Enter initial displacement for mass 2 (m)\n"},
                  .typed = "2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 38b\n"},
        FaultCase{.name = "FirstMassMistyped", .status = 3,
                  .err_lines = {"answer 2 (m11): '38b' is not a number"}, .err_reason = kept,
                  .out_has = {"Enter m11 (kg)\n"}, .typed = "2 38b 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        FaultCase{.name = "DecimalComma", .status = 3,
                  .err_lines = {"answer 8 (damping ratio 1): '0,02' is not a number"}, .err_reason = kept,
                  .out_has = {"Enter modal damping ratio 1 \n"},
                  .typed = "2 1 0 1 2 -1 2 0,02 0.1 0.5 -0.25 0.01 0.02\n"},
        FaultCase{.name = "UnitAnswerNotWhole", .status = 3,
                  .err_lines = {"answer 1 (unit system): '1.0' is not a whole number"}, .err_reason = kept,
                  .out_has = {"1=English  2=metric \n"},
                  .typed = "1.0 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        // Base 10 only: a hexadecimal 0x1 must not pass for the English system.
        FaultCase{.name = "UnitAnswerHexadecimal", .status = 3,
                  .err_lines = {"answer 1 (unit system): '0x1' is not a whole number"}, .err_reason = kept,
                  .out_has = {"1=English  2=metric \n"},
                  .typed = "0x1 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        // An answer longer than its 80-byte room is cut and marked, never written past the room.
        FaultCase{.name = "AnswerLongerThanItsRoom", .status = 3,
                  .err_lines = {"answer 2 (m11): '1111111111111111111111111111111111111111111111111111111111111111111111111111...' "
                                "is not a number"},
                  .err_reason = kept, .out_has = {"Enter m11 (kg)\n"},
                  .typed = "2 11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
                           " 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        FaultCase{.name = "NotANumber", .status = 3, .err_lines = {"answer 7 (k22): 'nan' is not a number"},
                  .err_reason = kept, .out_has = {"Enter k22 \n"},
                  .typed = "2 1 0 1 2 -1 nan 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        FaultCase{.name = "OutOfRange", .status = 3,
                  .err_lines = {"answer 10 (initial velocity 1): '1e400' is out of range"}, .err_reason = kept,
                  .out_has = {"Enter initial velocity for mass 1 (m/sec)\n"},
                  .typed = "2 1 0 1 2 -1 2 0.02 0.1 1e400 -0.25 0.01 0.02\n"},
        FaultCase{.name = "EmptyInput", .status = 3, .err_lines = {"answer 1 (unit system): the input ended"},
                  .err_reason = kept, .out_has = {"1=English  2=metric \n"}, .typed = ""},
        FaultCase{.name = "InputCutAfterTwoAnswers", .status = 3,
                  .err_lines = {"answer 3 (m12): the input ended"}, .err_reason = kept,
                  .out_has = {"Enter m12 (kg)\n"}, .typed = "2 1\n"},
        // Models that are not physical: the eigenvalues are shown, then one line names the cause,
        // exit 4. One answer left out of the English example (k11) makes K indefinite.
        FaultCase{.name = "NegativeMass", .status = 4,
                  .err_lines = {"the mass matrix is not positive definite"}, .err_reason = kept,
                  .out_has = {" fn2 =", "Press any key"},
                  .typed = "2 -1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        FaultCase{.name = "OneAnswerLeftOut", .status = 4,
                  .err_lines = {"the stiffness matrix is not positive semi-definite"}, .err_reason = kept,
                  .out_has = {" fn2 =", "Press any key"}, .typed = "1 386 0 772 200 100 0.05 0.05 0 0 1 0 0\n"},
        FaultCase{.name = "NoSpring", .status = 4, .err_lines = {"the stiffness matrix is zero"},
                  .err_reason = kept, .out_has = {" fn2 =", "Press any key"},
                  .typed = "2 1 0 1 0 0 0 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        FaultCase{.name = "EigenvalueOverflow", .status = 4, .err_lines = {"an eigenvalue overflows"},
                  .err_reason = kept, .out_has = {" fn2 =", "Press any key"},
                  .typed = "2 1e-200 0 1e-200 2e200 -1e200 2e200 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        // Frequencies 1 and 1e8 rad/sec: 3.84e10 steps, finite, but beyond a 32-bit count.
        FaultCase{.name = "FrequenciesTooFarApart", .status = 4,
                  .err_lines = {"3.840e+10 steps exceed a 32-bit step count"}, .err_reason = kept,
                  .out_has = {"Effective Modal Mass", "Press any key"},
                  .typed = "2 1 0 1 1 0 1e16 0.02 0.1 0.5 -0.25 0.01 0.02\n"},
        // A strongly negative ratio on a stiff mode grows past 1e308 while the history is written.
        FaultCase{.name = "ResponseLeavesDoubleRange", .status = 4,
                  .err_lines = {"damping ratio 2 is -20", "grows beyond double range"},
                  .out_has = {"Effective Modal Mass", "Press any key"},
                  .typed = "2 1 0 1 2 -1 1e6 0.05 -20 0 0 1 1\n"},
        // No mode fed energy: a mass of 1e300 kg displaced 1e300 m has a modal coordinate of 1e450.
        FaultCase{.name = "ModalStateBeyondDoubleRange", .status = 4,
                  .err_lines = {"a modal coordinate (a displacement times the square root of a mass), leaves double "
                                "range at t = 0 sec"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"},
                  .typed = "2 1 0 1e300 1 0 1e300 0.05 0.05 0 0 1 1e300\n"},
        // A mode moving mass 2 by about 1e-311 m, below the normal doubles: its coupling is lost.
        FaultCase{.name = "ModeBelowTheNormalDoubles", .status = 4,
                  .err_lines = {"too far apart in size for double precision"}, .err_reason = kept,
                  .out_has = {" fn2 =", "Press any key"},
                  .typed = "2 1e-300 0 1e300 1e-300 -1e-180 3e300 0.05 0.05 0 0 1 1\n"},
        // 121 million steps, 17 GB, on a 2 MB disk: sized in whole gigabytes, refused at once.
        FaultCase{.name = "SeventeenGigabytesOnASmallDisk", .status = 1,
                  .err_lines = {"the time history has 121431462 steps; the three response files take about 17 GB",
                                "need about 17 GB but only"},
                  .err_reason = "GB", .typed = "2 1 0 1 1 -0.001 1e11 0.02 0.02 0 0 1 1\n", .disk_size = "2m"},
        // Exactly a million steps is not yet a long record: no size line, the writes fail.
        FaultCase{.name = "AMillionStepsOnASmallDisk", .setup = {.args = {"--duration", "13001.345"}}, .status = 1,
                  .err_lines = {"pelmar.out", "disp.out", "velox.out", "accel.out", kept_line},
                  .err_reason = "No space left", .typed = "1 386 0 772 200 -100 100 0.05 0.05 0 0 1 0\n",
                  .disk_size = "2m"},
        // A disk with no room left at all refuses a long record before writing it.
        FaultCase{.name = "LongRecordOnAFullDisk", .status = 1,
                  .err_lines = {"the time history has 1099608 steps", "but only 0.0 MB is free here"},
                  .err_reason = "MB", .typed = "2 1 0 1 1 -0.001 8.2e6 0.02 0.02 0 0 1 1\n", .disk_size = "2m",
                  .prepare = fill_the_disk},
        // 1.1 million steps, 145 MB, on a 2 MB disk: told, then refused before writing.
        FaultCase{.name = "DiskTooSmallForTheRecord", .status = 1,
                  .err_lines = {"the time history has 1099608 steps; the three response files take about 145 MB",
                                "MB is free here; nothing was written"},
                  .err_reason = "MB", .typed = "2 1 0 1 1 -0.001 8.2e6 0.02 0.02 0 0 1 1\n", .disk_size = "2m"}),
    [](const auto &info) { return std::string(info.param.name); });

// Runs that finish, with a line on stderr or without one, in awkward circumstances: all four
// files are this run's.
INSTANTIATE_TEST_SUITE_P(
    FinishesWithAMessage, EarlierResults,
    ::testing::Values(
        // With stderr closed, the damping note must not become the report's first line.
        FaultCase{.name = "StderrClosed", .setup = {.in_child = [] { close(2); }}, .replaces = true,
                  .typed = growing_mode},
        // A USB stick, through FUSE: no hard links, no owners; renames are all the swap needs.
        FaultCase{.name = "FatFolder", .out_has = {"Press any key"}, .replaces = true, .fat = true},
        // A team's folder (2775, umask 002): one member's run is killed in the middle of its swap;
        // the next member's run, though it stops at its first answer, can read the record and
        // completes the killed run's set.
        FaultCase{.name = "KillMidSwapInAGroupFolder", .setup = {.in_child = as_teammate},
                  .status = 3, .err_lines = {"its set is now complete", "answer 2 (m11): 'x' is not a number"},
                  .out_has = {"Enter m11 (kg)\n"}, .set_of = finishing_answers, .typed = "2 x\n",
                  .needs_root = true, .prepare = killed_mid_swap_by_a_teammate, .json = false},
        // The same kill on a USB stick that is then unmounted and mounted again, which gives every
        // file a new inode number: the next run still completes the killed run's set.
        FaultCase{.name = "KillMidSwapThenFatRemount", .status = 3,
                  .err_lines = {"its set is now complete", "answer 2 (m11): 'x' is not a number"},
                  .out_has = {"Enter m11 (kg)\n"}, .set_of = finishing_answers, .typed = "2 x\n", .fat = true,
                  .prepare = killed_mid_swap_then_remounted, .json = false},
        // `| true`: the console's end is a failed write with its line, not a silent SIGPIPE; the
        // files are still written.
        FaultCase{.name = "ConsolePipeClosed", .setup = {.in_child = console_pipe_closed}, .status = 1,
                  .err_lines = {"console"}, .err_reason = "Broken pipe", .replaces = true},
        FaultCase{.name = "ConsoleOnFullDevice", .setup = {.stdout_path = "/dev/full"}, .status = 1,
                  .err_lines = {"console"}, .err_reason = "No space left", .replaces = true},
        // A fourteenth answer is named but does not stop the run, from a file or from a pipe that
        // is never closed (where only what has arrived is looked at, so the run cannot hang).
        FaultCase{.name = "FourteenAnswers", .err_lines = {"after answer 13 and was ignored"},
                  .out_has = {"Press any key"}, .replaces = true,
                  .typed = "2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n0.02\n"},
        FaultCase{.name = "FourteenAnswersAfterManySpaces", .err_lines = {"after answer 13 and was ignored"},
                  .out_has = {"Press any key"}, .replaces = true, .typed = spaces_then_fourteen.c_str()},
        FaultCase{.name = "FourteenAnswersOpenPipe", .setup = {.input_stays_open = true},
                  .err_lines = {"after answer 13 and was ignored"}, .out_has = {"Press any key"},
                  .replaces = true, .typed = "2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02 0.02\n"},
        FaultCase{.name = "ThirteenAnswersOpenPipe", .setup = {.input_stays_open = true},
                  .out_has = {"Press any key"}, .replaces = true},
        // Damping ratios that look like slips, and a rigid-body mode: named, and the run completes.
        FaultCase{.name = "DampingTypedAsPercent",
                  .err_lines = {"damping ratio 1 is 5, 500 % of critical: mode 1 is overdamped (a ratio of 0.05 is 5 %)"},
                  .out_has = {"Press any key"}, .replaces = true,
                  .typed = "2 1 0 1 2 -1 2 5 0.1 0.5 -0.25 0.01 0.02\n"},
        FaultCase{.name = "NegativeDamping",
                  .err_lines = {"damping ratio 2 is -0.1: mode 2 gains energy and its response grows"},
                  .out_has = {"Press any key"}, .replaces = true, .typed = growing_mode},
        FaultCase{.name = "FreeFreePair", .err_lines = {"mode 1 is a rigid-body motion"},
                  .out_has = {"Press any key"}, .replaces = true,
                  .typed = "2 1 0 1 1 -1 1 0.05 0.05 0.5 -0.25 0.01 0.02\n"},
        // Ground accelerations beyond any shaking of note (2 g for a record, 5 g for a design
        // spectrum, after the scale, in whatever unit): a unit mistaken, most likely. Named, and
        // the run completes.
        FaultCase{.name = "RecordInCmPerSecSquaredTakenForG",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g"}},
                  .err_lines = {"peak ground acceleration 312 g: is --ground-units right?"},
                  .out_has = {"Press any key"}, .replaces = true, .record = "0 0\n0.02 -312\n0.04 0\n"},
        FaultCase{.name = "RecordScaledPastTwoG",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=m/s2", "--ground-scale=2"}},
                  .err_lines = {"peak ground acceleration 2.01 g: are --ground-units and --ground-scale right?"},
                  .out_has = {"Press any key"}, .replaces = true, .record = "0 0\n0.02 9.86\n0.04 0\n"},
        FaultCase{.name = "RecordJustBelowTwoG", .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=m/s2"}},
                  .out_has = {"Press any key"}, .replaces = true, .record = "0 0\n0.02 19.6\n0.04 0\n"},
        FaultCase{.name = "SpectrumInCmPerSecSquaredTakenForG",
                  .setup = {.args = {"--spectrum=ground.txt", "--ground-units=g"}},
                  .err_lines = {"spectrum ordinate 981 g at 0.5 sec: is --ground-units right?"},
                  .out_has = {"Press any key"}, .replaces = true, .record = "0 400\n0.5 981\n10 200\n",
                  .report_has = {"Damping ratio of the spectrum = not known (give it with --spectrum-damping), scale = 1 "}},
        FaultCase{.name = "SpectrumScaledPastFiveG",
                  .setup = {.args = {"--spectrum=ground.txt", "--ground-units=m/s2", "--ground-scale=-5.5"}},
                  .err_lines = {"spectrum ordinate 5.05 g at 0 sec: are --ground-units and --ground-scale right?"},
                  .out_has = {"Press any key"}, .replaces = true, .record = "0 9\n10 9\n",
                  .report_has = {"scale = 5.5 "}},
        // A design spectrum holds for one damping ratio: a mode damped otherwise is named.
        FaultCase{.name = "SpectrumForOtherDamping",
                  .setup = {.args = {"--spectrum=ground.txt", "--ground-units=g", "--spectrum-damping=0.05"}},
                  .err_lines = {"the spectrum is for 5 % damping (--spectrum-damping=0.05) but mode 1 has 2 % and "
                                "mode 2 has 10 %: A is read as if damped 5 %"},
                  .out_has = {"Press any key"}, .replaces = true, .record = "0 0.5\n10 0.5\n",
                  .report_has = {"Damping ratio of the spectrum = 0.05, scale = 1 "}},
        FaultCase{.name = "SpectrumForOneModesDamping",
                  .setup = {.args = {"--spectrum=ground.txt", "--ground-units=g", "--spectrum-damping=0.1"}},
                  .err_lines = {"the spectrum is for 10 % damping (--spectrum-damping=0.1) but mode 1 has 2 %: A is "
                                "read as if damped 10 %"},
                  .out_has = {"Press any key"}, .replaces = true, .record = "0 0.5\n10 0.5\n"},
        FaultCase{.name = "SpectrumForTheModesDamping",
                  .setup = {.args = {"--spectrum=ground.txt", "--ground-units=g", "--spectrum-damping=0.02"}},
                  .out_has = {"Press any key"}, .replaces = true,
                  .typed = "2 1 0 1 2 -1 2 0.02 0.02 0.5 -0.25 0.01 0.02\n", .record = "0 0.5\n10 0.5\n"},
        // A step that a refusal named as dividing the record's interval is taken as typed there.
        FaultCase{.name = "StepNamedByTheRefusal",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g", "--step=0.0028571428571428572"}},
                  .out_has = {"Press any key"}, .replaces = true, .record = "0 0\n0.02 0.1\n0.04 0\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The command line: help, version and usage errors touch nothing; a duration asked for counts in
// the size line and the free-space stop.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, EarlierResults,
    ::testing::Values(
        FaultCase{.name = "Help", .setup = {.args = {"--help"}},
                  .out_has = {"unit system", "m11", "m12", "m22", "k11", "k12", "k22", "mode 1", "mode 2",
                              "velocity, mass 1", "velocity, mass 2", "displacement, mass 1",
                              "displacement, mass 2", "pelmar.out", "disp.out", "velox.out", "accel.out",
                              "3  the answers", "4  the model"}, .json = false},
        FaultCase{.name = "HelpNamesTheGroundOptions", .setup = {.args = {"--help"}},
                  .out_has = {"--ground-motion=FILE", "PEER NGA .AT2", "--ground-units=UNIT", "g, m/s2, cm/s2, in/s2 or ft/s2",
                              "--ground-scale=FACTOR", "the record and the spectrum", "--spectrum=FILE",
                              "--spectrum-damping=RATIO"}, .json = false},
        FaultCase{.name = "Version", .setup = {.args = {"--version"}},
                  .out_has = {"pelmar_initial " PELMAR_VERSION "\n"}, .json = false},
        FaultCase{.name = "HelpShort", .setup = {.args = {"-h"}},
                  .out_has = {"Usage: pelmar_initial [OPTION]... [ANSWERS-FILE]"}, .json = false},
        // A folder that cannot be used is one with a folder that cannot be written: status 1.
        FaultCase{.name = "MissingOutputFolder", .setup = {.args = {"-o", "no-such-folder"}}, .status = 1,
                  .err_lines = {"cannot use the output folder 'no-such-folder': No such file or directory"}},
        // A record too long to count is blamed on the duration asked for, not on the model.
        FaultCase{.name = "DurationTooLongToCount", .setup = {.args = {"--duration=1e9"}}, .status = 4,
                  .err_lines = {"the duration asked for, 1e+09 sec, takes 7.692e+10 steps of 0.0130014 sec"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"},
                  .typed = "1 386 0 772 200 -100 100 0.05 0.05 0 0 1 0\n"},
        // A duration asked for counts in the size line and the free-space stop.
        FaultCase{.name = "LongDurationOnASmallDisk", .setup = {.args = {"--duration", "130000"}}, .status = 1,
                  .err_lines = {"the time history has 1146765 steps", "MB is free here; nothing was written"},
                  .err_reason = "MB", .disk_size = "2m"}),
    [](const auto &info) { return std::string(info.param.name); });

// Usage errors, a row each: the arguments and the first stderr line (the usage lines follow
// unless `usage` is false). Each exits with 2, asks nothing and touches nothing, whatever the
// order of the arguments: all are judged before any acts.
struct UsageError {
    std::vector<std::string> args;
    std::string line;
    bool usage = true;
};
const UsageError usage_errors[] = {
    {{"--units=metric"}, "unrecognized option '--units=metric'"},
    {{"-hx"}, "unrecognized option '-x'"},
    {{"-Vo"}, "option needs a value: '-Vo'"},
    {{"--help", "--bogus"}, "unrecognized option '--bogus'"},
    {{"--help=x"}, "option takes no value: '--help=x'"},
    {{"--json=yes"}, "option takes no value: '--json=yes'"},
    {{"-o"}, "option needs a value: '-o'"},
    {{"--version", "--duration"}, "option needs a value: '--duration'"},
    {{"a.txt", "--json", "b.txt"}, "one answers file at most; also given: 'b.txt'"},
    {{"--duration="}, "option given an empty value: '--duration'"},
    {{"--duration", "0"}, "--duration needs a positive number of seconds, not '0'"},
    {{"--duration", "-5"}, "--duration needs a positive number of seconds, not '-5'"},
    {{"--duration=inf"}, "--duration needs a positive number of seconds, not 'inf'"},
    {{"--duration=nan"}, "--duration needs a positive number of seconds, not 'nan'"},
    {{"--duration=30s"}, "--duration needs a positive number of seconds, not '30s'"},
    {{"--duration= 5"}, "--duration needs a positive number of seconds, not ' 5'"},
    {{"--duration=5 "}, "--duration needs a positive number of seconds, not '5 '"},
    {{"--duration=0x10"}, "--duration needs a positive number of seconds, not '0x10'"},
    {{"--dur=1e400"}, "--duration needs a positive number of seconds, not '1e400'"},
    {{"--duration=5\n\x1b[2K"}, "--duration needs a positive number of seconds, not '5\\x0a\\x1b[2K'"},
    {{"--step=0"}, "--step needs a positive number of seconds, not '0'"},
    {{"--step", "1ms"}, "--step needs a positive number of seconds, not '1ms'"},
    {{"--step=1e-9", "--duration=10"}, "--duration=10 with --step=1e-09 asks for 1.000e+10 steps, beyond a 32-bit step count"},
    {{"--ground-units=gal"}, "--ground-units is one of g, m/s2, cm/s2, in/s2, ft/s2, not 'gal'"},
    {{"--ground-scale", "nan"}, "--ground-scale needs a finite number, not 'nan'"},
    // The unit and the scale of a record or a spectrum do nothing without one: refused, not ignored.
    {{"--ground-units=g"}, "--ground-units applies to a record or a spectrum; give --ground-motion=FILE or --spectrum=FILE"},
    {{"--ground-scale", "2", "--json"}, "--ground-scale applies to a record or a spectrum; give --ground-motion=FILE or --spectrum=FILE"},
    {{"--ground-scale=2", "--help"}, "--ground-scale applies to a record or a spectrum; give --ground-motion=FILE or --spectrum=FILE"},
    {{"--spectrum-damping=0.05", "--ground-motion=ground.txt", "--ground-units=g"},
     "--spectrum-damping applies to a spectrum; give --spectrum=FILE"},
    {{"--spectrum=design.txt", "--spectrum-damping=5%"}, "--spectrum-damping needs a damping ratio of 0 or more (0.05 for 5 %), not '5%'"},
    {{"--spectrum=design.txt", "--spectrum-damping", "-0.05"}, "--spectrum-damping needs a damping ratio of 0 or more (0.05 for 5 %), not '-0.05'"},
    // An empty value is named as such, not taken for a file, a folder or a number called ''.
    {{"--spectrum=", "--ground-units=g"}, "option given an empty value: '--spectrum'"},
    {{"--ground-motion="}, "option given an empty value: '--ground-motion'"},
    {{"--spectrum=design.txt", "--ground-units="}, "option given an empty value: '--ground-units'"},
    {{"--output-dir="}, "option given an empty value: '--output-dir'"},
    {{"-o", ""}, "option given an empty value: '-o'"},
    {{"--ground-motion=ground.txt", "--ground-scale= 2"}, "--ground-scale needs a finite number, not ' 2'"},
    {{"--ground-motion=ground.txt", "--ground-scale=2x"}, "--ground-scale needs a finite number, not '2x'"},
    // 2^31 lines: one more than a 32-bit count holds.
    {{"--step=1", "--duration=2147483647"}, "--duration=2.14748e+09 with --step=1 asks for 2.147e+09 steps, beyond a 32-bit step count"},
    // A spectrum run: a record and nothing of a model; its periods and damping ratios as lists.
    {{"--response-spectrum"}, "--response-spectrum needs a record: give --ground-motion=FILE"},
    {{"--response-spectrum", "--json", "--damping=0.05"}, "--response-spectrum needs a record: give --ground-motion=FILE"},
    {{"--response-spectrum", "--ground-motion=ground.txt", "--ground-units=g", "model.txt"},
     "--response-spectrum takes no model: no answers file"},
    {{"--response-spectrum", "--ground-motion=ground.txt", "--ground-units=g", "--spectrum=design.txt"},
     "--response-spectrum makes a spectrum: it reads no --spectrum"},
    {{"--response-spectrum", "--ground-motion=ground.txt", "--ground-units=g", "--duration=5"},
     "--response-spectrum follows the record to its last sample: no --duration or --step"},
    {{"--damping=0.05", "--ground-motion=ground.txt", "--ground-units=g"}, "--damping applies to --response-spectrum"},
    {{"--response-spectrum=0.5,0.1", "--ground-motion=ground.txt"},
     "--response-spectrum needs increasing periods of 0 or 0.001 to 1000 sec, as a list (0,0.1,0.5) or FIRST:LAST:COUNT (0.05:4:100), not '0.5,0.1'"},
    {{"--response-spectrum=0.1,,0.5", "--ground-motion=ground.txt"},
     "--response-spectrum needs increasing periods of 0 or 0.001 to 1000 sec, as a list (0,0.1,0.5) or FIRST:LAST:COUNT (0.05:4:100), not '0.1,,0.5'"},
    {{"--response-spectrum=0.1,nan", "--ground-motion=ground.txt"},
     "--response-spectrum needs increasing periods of 0 or 0.001 to 1000 sec, as a list (0,0.1,0.5) or FIRST:LAST:COUNT (0.05:4:100), not '0.1,nan'"},
    {{"--response-spectrum=0.0001", "--ground-motion=ground.txt"},
     "--response-spectrum needs increasing periods of 0 or 0.001 to 1000 sec, as a list (0,0.1,0.5) or FIRST:LAST:COUNT (0.05:4:100), not '0.0001'"},
    {{"--response-spectrum=0.1:4:1e30", "--ground-motion=ground.txt"},
     "--response-spectrum needs increasing periods of 0 or 0.001 to 1000 sec, as a list (0,0.1,0.5) or FIRST:LAST:COUNT (0.05:4:100), not '0.1:4:1e30'"},
    {{"--response-spectrum=4:0.1:20", "--ground-motion=ground.txt"},
     "--response-spectrum needs increasing periods of 0 or 0.001 to 1000 sec, as a list (0,0.1,0.5) or FIRST:LAST:COUNT (0.05:4:100), not '4:0.1:20'"},
    {{"--response-spectrum=0.1:4:2.5", "--ground-motion=ground.txt"},
     "--response-spectrum needs increasing periods of 0 or 0.001 to 1000 sec, as a list (0,0.1,0.5) or FIRST:LAST:COUNT (0.05:4:100), not '0.1:4:2.5'"},
    {{"--response-spectrum=", "--ground-motion=ground.txt"}, "option given an empty value: '--response-spectrum'"},
    {{"--response-spectrum", "--ground-motion=ground.txt", "--damping=5%"},
     "--damping needs up to 8 increasing damping ratios from 0 to 100 (0.02,0.05), not '5%'"},
    {{"--response-spectrum", "--ground-motion=ground.txt", "--damping=0.05,0.02"},
     "--damping needs up to 8 increasing damping ratios from 0 to 100 (0.02,0.05), not '0.05,0.02'"},
    {{"--response-spectrum", "--ground-motion=ground.txt", "--damping=0,0.01,0.02,0.03,0.04,0.05,0.06,0.07,0.08"},
     "--damping needs up to 8 increasing damping ratios from 0 to 100 (0.02,0.05), not '0,0.01,0.02,0.03,0.04,0.05,0.06,0.07,0.08'"},
    {{"no-such-model.txt"}, "cannot read the answers file 'no-such-model.txt': No such file or directory", false},
    {{"model\n\x1b[2K.txt"}, "cannot read the answers file 'model\\x0a\\x1b[2K.txt': No such file or directory", false},
    {{"."}, "cannot read the answers file '.': Is a directory", false},
    {{"--", "-o"}, "cannot read the answers file '-o': No such file or directory", false},
    // A study's options: its shard as K/N, nothing without a study, its answers from its table alone.
    {{"--shard=2/4"}, "--shard applies to a study; give --study=FILE"},
    {{"--study-files", "--json"}, "--study-files applies to a study; give --study=FILE"},
    {{"--study=s.csv", "--shard=0/4"}, "--shard needs K/N, whole numbers with 1 <= K <= N, not '0/4'"},
    {{"--study=s.csv", "--shard=5/4"}, "--shard needs K/N, whole numbers with 1 <= K <= N, not '5/4'"},
    {{"--shard=1/x", "--study=s.csv"}, "--shard needs K/N, whole numbers with 1 <= K <= N, not '1/x'"},
    {{"--study=s.csv", "--shard=-1/4"}, "--shard needs K/N, whole numbers with 1 <= K <= N, not '-1/4'"},
    {{"--study=s.csv", "--shard=1/99999999999999999999"}, "--shard needs K/N, whole numbers with 1 <= K <= N, not '1/99999999999999999999'"},
    {{"--study=s.csv", "model.txt"}, "a study takes its answers from its table; also given: 'model.txt'"},
    {{"--study="}, "option given an empty value: '--study'"},
    {{"--study=no-such-study.csv"}, "cannot read the study 'no-such-study.csv': No such file or directory", false},
};

TEST(CommandLine, EachUsageErrorExitsWithTwoAskingAndTouchingNothing) {
    const std::string usage = "usage: pelmar_initial [OPTION]... [ANSWERS-FILE | - | < ANSWERS-FILE]\n"
                              "Try 'pelmar_initial --help' for more information.\n";
    const std::string dir = run_program(english_answers()).dir;
    const auto before = folder_of(dir);
    for (const UsageError &row : usage_errors) {
        SCOPED_TRACE(row.line);
        RunSetup setup;
        setup.args = row.args;
        const RunResult r = run_program(english_answers(), dir, setup);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "pelmar_initial: " + row.line + "\n" + (row.usage ? usage : ""));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder_of(dir), before);
    }
}
// Input that never ends (/dev/zero, /dev/urandom) must be refused after a block, not read until
// memory runs out: the run's address space is capped at 2 GB, so that a reader that kept all it
// read would fail within a second or two instead of taking the machine's memory (the address
// sanitizer's shadow needs more address space than that: there the peak resident memory alone
// tells).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif
void address_space_of_2_gb() {
    const rlimit limit = {rlim_t{2} << 30, rlim_t{2} << 30};
    if (!address_sanitizer && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
}
// A run whose data may take 8 MB: a record of 600,000 samples (4.8 MB) is more than half of it.
void data_of_8_mb() {
    const rlimit limit = {rlim_t{8} << 20, rlim_t{8} << 20};
    if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(126);
}
void record_of_600000_samples(const std::string &dir) {
    std::FILE *f = std::fopen((dir + "/ground.txt").c_str(), "w");
    for (int i = 0; i < 600000; ++i) std::fprintf(f, "%d 0\n", i);
    std::fclose(f);
}
// A record under a name with control bytes, which every message shows escaped.
const char *const odd_name = "odd\n\x1b[2K.txt";
void record_under_an_odd_name(const std::string &dir) { std::ofstream(dir + "/" + odd_name) << "0 1\n1 1\n"; }
// A line longer than any record's.
const std::string long_line = "0 0\n" + std::string(70000, '1') + " 0\n";
// A record whose times are printed to 0.001 s, with a step of 0.0102 s: each time is off its
// even spacing by up to half a unit of the last digit (0.0005 s); one time further off.
#define STEP_0102(fourth, fifth) "0 0\n0.010 0\n0.020 0\n" fourth " 0\n" fifth " 0\n0.051 0\n0.061 0\n0.071 0\n0.082 0\n0.092 0\n0.102 0\n"
#define PEER_HEADER(npts) "PEER NGA STRONG MOTION DATABASE RECORD\nIMPERIAL VALLEY 5/19/40, EL CENTRO, 180\n" \
                          "ACCELERATION TIME HISTORY IN UNITS OF G\nNPTS=" npts ", DT=   .0200 SEC\n"

// A ground-motion record that cannot be used is refused before anything is asked or created:
// one stderr line naming the file and the line, exit status 2, the earlier results untouched.
#define GROUND(...) .setup = {.args = {"--ground-motion=ground.txt", __VA_ARGS__}}, .status = 2
#define SPECTRUM() .setup = {.args = {"--spectrum=ground.txt", "--ground-units=g"}}, .status = 2
INSTANTIATE_TEST_SUITE_P(
    BadRecord, EarlierResults,
    ::testing::Values(
        FaultCase{.name = "Missing", .setup = {.args = {"--ground-motion=none.txt", "--ground-units=g"}}, .status = 2,
                  .err_lines = {"none.txt: cannot read the ground-motion record: No such file or directory"}},
        FaultCase{.name = "AFolder", .setup = {.args = {"--ground-motion=.", "--ground-units=g"}}, .status = 2,
                  .err_lines = {".: cannot read the ground-motion record: Is a directory"}},
        FaultCase{.name = "NotANumber", GROUND("--ground-units=g"), .err_lines = {"ground.txt:3: not two numbers"},
                  .record = "# time, g\n0 0\n0.02 0.01g\n0.04 0\n"},
        FaultCase{.name = "ThreeNumbers", GROUND("--ground-units=g"), .err_lines = {"ground.txt:2: not two numbers"},
                  .record = "0 0\n0.02 0.01 0.03\n"},
        FaultCase{.name = "TextAfterTheNumbers", GROUND("--ground-units=g"), .err_lines = {"ground.txt:2: not two numbers"},
                  .record = "0 0\n0.02 0.1 g\n"},
        FaultCase{.name = "OneNumber", GROUND("--ground-units=g"), .err_lines = {"ground.txt:3: not two numbers"},
                  .record = "0 0\n\n0.02\n0.04 0\n"},
        FaultCase{.name = "TimeGoesBack", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:3: the time 0.02 does not increase (the line before says 0.02)"},
                  .record = "0 0\n0.02 0.1\n0.02 0.2\n"},
        // Not two numbers: the line's text quoted, its control bytes escaped; a line of words is
        // told that # makes it a comment.
        FaultCase{.name = "AHeaderLine", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:1: not two numbers (time in seconds, acceleration): 'Time (s)  Accel (g)'; a # "
                                "before a line of text makes it a comment"},
                  .record = "Time (s)  Accel (g)\n0 0\n0.02 0.1\n"},
        FaultCase{.name = "ControlBytesInALine", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:2: not two numbers (time in seconds, acceleration): '0.02 \\x1b[2K\\x07'\n"},
                  .err_reason = "", .record = "0 0\n0.02 \x1b[2K\x07\r\n"},
        FaultCase{.name = "ALineTooLong", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:2: a line of more than 65536 bytes: not a file of text lines"},
                  .record = long_line.c_str()},
        // A time whose exponent no long holds is 0: it does not follow the 0 before it.
        FaultCase{.name = "ExponentBeyondRange", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:2: the time 0 does not increase (the line before says 0)"},
                  .record = "0 0\n0.5e-99999999999999999999 0.1\n"},
        // Uneven: the step that differs is named with the first one; a drift, with the stretches
        // on either side of the time where no even spacing holds them both.
        FaultCase{.name = "Uneven", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:4: the time 0.07 breaks the even spacing: 0.04 to 0.07 is 0.03 sec, "
                                "0 to 0.02 is 0.02 sec\n"},
                  .record = "0 0\n0.02 0.1\n0.04 0.2\n0.07 0.1\n0.08 0\n"},
        FaultCase{.name = "AGapAtTheEnd", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:7: the time 0.3 breaks the even spacing: 0.1 to 0.3 is 0.2 sec, 0 to 0.02 is "
                                "0.02 sec\n"},
                  .record = "0 0\n0.02 0.1\n0.04 0.2\n0.06 0.1\n0.08 0\n0.1 0\n0.3 0\n"},
        FaultCase{.name = "AThousandthOffA0p02Step", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:4: the time 0.064 breaks the even spacing: 0.04 to 0.064 is 0.024 sec, "
                                "0 to 0.02 is 0.02 sec\n"},
                  .record = "0 0\n0.02 0\n0.04 0\n0.064 0\n0.08 0\n0.1 0\n"},
        FaultCase{.name = "Drift", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:7: the time 0.123 breaks the even spacing: 0 to 0.06 is 3 steps of 0.02 sec, "
                                "0.06 to 0.123 is 3 steps of 0.021 sec\n"},
                  .record = "0 0\n0.020 0\n0.040 0\n0.060 0\n0.081 0\n0.102 0\n0.123 0\n0.144 0\n"},
        // 0.8 of a printed unit off (0.040 for 0.0408) is beyond the slack of 0.75 (0.6, 0.030
        // for 0.0306, passes: GroundRun.RecordsAtTheEdgeOfTheReadersRules).
        FaultCase{.name = "EightTenthsOfAUnitOff", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:5: the time 0.04 breaks the even spacing: 0 to 0.04 is 4 steps of 0.01 sec, "
                                "0.04 to 0.102 is 6 steps of 0.0103333 sec\n"},
                  .record = STEP_0102("0.031", "0.040")},
        FaultCase{.name = "NotFinite", GROUND("--ground-units=m/s2"),
                  .err_lines = {"ground.txt:2: inf is not a finite acceleration"}, .record = "0 0\n0.02 1e999\n"},
        FaultCase{.name = "NanValue", GROUND("--ground-units=m/s2"),
                  .err_lines = {"ground.txt:2: nan is not a finite acceleration"}, .record = "0 0\n0.02 nan\n"},
        FaultCase{.name = "OneSample", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt:2: a record needs at least two samples, this one has 1"},
                  .record = "# a single sample\n0 0.1\n"},
        FaultCase{.name = "Empty", GROUND("--ground-units=g"),
                  .err_lines = {"ground.txt: a record needs at least two samples, this one has 0"}, .record = ""},
        FaultCase{.name = "NoUnit", GROUND("--ground-scale=2"),
                  .err_lines = {"'ground.txt' needs --ground-units (one of g, m/s2, cm/s2, in/s2, ft/s2)", "Try"},
                  .record = "0 0\n0.02 0.1\n"},
        FaultCase{.name = "At2InAnotherUnit", GROUND("--ground-units=m/s2"),
                  .err_lines = {"ground.txt:3: an .AT2 record is in g; --ground-units=m/s2 contradicts it"},
                  .record = "PEER NGA STRONG MOTION DATABASE RECORD\nIMPERIAL VALLEY 5/19/40, EL CENTRO, 180\n"
                            "ACCELERATION TIME HISTORY IN UNITS OF G\nNPTS=    5, DT=   .0200 SEC\n"
                            "  .1000E-02  .2000E-02  .3000E-02  .4000E-02  .5000E-02\n"},
        FaultCase{.name = "At2ShortOfNpts", GROUND(),
                  .err_lines = {"ground.txt:5: the file ends after 4 of NPTS = 5 values"},
                  .record = "PEER NGA STRONG MOTION DATABASE RECORD\nIMPERIAL VALLEY 5/19/40, EL CENTRO, 180\n"
                            "ACCELERATION TIME HISTORY IN UNITS OF G\nNPTS=    5, DT=   .0200 SEC\n"
                            "  .1000E-02  .2000E-02  .3000E-02  .4000E-02\n"},
        FaultCase{.name = "At2InCm", GROUND(),
                  .err_lines = {"ground.txt:3: an .AT2 record in units other than g (the header says 'ACCELERATION TIME "
                                "HISTORY IN UNITS OF CM/S/S\\x1b[2K')\n"},
                  .record = "PEER NGA STRONG MOTION DATABASE RECORD\nIMPERIAL VALLEY 5/19/40, EL CENTRO, 180\n"
                            "ACCELERATION TIME HISTORY IN UNITS OF CM/S/S\x1b[2K\nNPTS=    2, DT=   .0200 SEC\n 1 2\n"},
        FaultCase{.name = "At2MoreValuesThanNpts", GROUND(), .err_lines = {"ground.txt:6: more values than NPTS = 4\n"},
                  .record = PEER_HEADER("    4") "  .1000E-02  .2000E-02  .3000E-02\n  .4000E-02  .5000E-02\n"},
        FaultCase{.name = "At2OneSample", GROUND(),
                  .err_lines = {"ground.txt:4: a record needs at least two samples, NPTS is 1\n"},
                  .record = PEER_HEADER("    1") "  .1000E-02\n"},
        FaultCase{.name = "At2NptsBeyondLong", GROUND(),
                  .err_lines = {"ground.txt:4: a record of 92233720368547758"},
                  .err_reason = "samples: more than the 1073741823 a 32-bit step count allows\n",
                  .record = PEER_HEADER("99999999999999999999999") "  .1000E-02\n"},
        // Input without end, or too large to hold, is refused before it is held: at the first
        // block, or from the file's size, in a few megabytes.
        FaultCase{.name = "DevZero", .setup = {.args = {"--ground-motion=/dev/zero", "--ground-units=g"},
                                               .in_child = address_space_of_2_gb},
                  .status = 2, .err_lines = {"/dev/zero: not a text file\n"}, .max_memory_mb = 64},
        FaultCase{.name = "DevUrandom", .setup = {.args = {"--ground-motion=/dev/urandom", "--ground-units=g"},
                                                  .in_child = address_space_of_2_gb},
                  .status = 2, .err_lines = {"/dev/urandom: not a text file\n"}, .max_memory_mb = 64},
        FaultCase{.name = "SpectrumDevZero", .setup = {.args = {"--spectrum=/dev/zero", "--ground-units=g"},
                                                       .in_child = address_space_of_2_gb},
                  .status = 2, .err_lines = {"/dev/zero: not a text file\n"}, .max_memory_mb = 64},
        FaultCase{.name = "SpectrumDevUrandom", .setup = {.args = {"--spectrum=/dev/urandom", "--ground-units=g"},
                                                          .in_child = address_space_of_2_gb},
                  .status = 2, .err_lines = {"/dev/urandom: not a text file\n"}, .max_memory_mb = 64},
        FaultCase{.name = "TooLargeForMemory", .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g"},
                                                         .in_child = data_of_8_mb},
                  .status = 2, .err_lines = {"ground.txt: a record of about "}, .err_reason = "samples needs",
                  .prepare = record_of_600000_samples, .max_memory_mb = 16, .memory_limit = true},
        FaultCase{.name = "NoUnitOddName", .setup = {.args = {"--ground-motion=odd\n\x1b[2K.txt"}}, .status = 2,
                  .err_lines = {"'odd\\x0a\\x1b[2K.txt' needs --ground-units", "Try"},
                  .prepare = record_under_an_odd_name},
        // A design spectrum is held to the same rules; a modal period it does not cover is found
        // once the modes are known, and is not guessed.
        FaultCase{.name = "SpectrumMissing", .setup = {.args = {"--spectrum=none.txt", "--ground-units=g"}}, .status = 2,
                  .err_lines = {"none.txt: No such file or directory"}},
        FaultCase{.name = "SpectrumNoUnit", .setup = {.args = {"--spectrum=ground.txt"}}, .status = 2,
                  .err_lines = {"--spectrum needs --ground-units"}, .record = "0 1\n1 1\n"},
        FaultCase{.name = "SpectrumNotTwoNumbers", SPECTRUM(), .err_lines = {"ground.txt:3: not two numbers"},
                  .record = "# T A\n0 1\n1 0.5 x\n"},
        FaultCase{.name = "SpectrumPeriodsRepeat", SPECTRUM(), .err_lines = {"ground.txt:3: the periods do not increase"},
                  .record = "0 1\n1 0.5\n1 0.4\n"},
        FaultCase{.name = "SpectrumNegative", SPECTRUM(), .err_lines = {"ground.txt:2: a negative period or pseudo-acceleration"},
                  .record = "0 1\n1 -0.5\n"},
        FaultCase{.name = "SpectrumOnePoint", SPECTRUM(), .err_lines = {"ground.txt: fewer than two points"},
                  .record = "1 0.5\n"},
        // A spectrum run's record needs its unit as any record does; a spectrum run's table of
        // several damping ratios is read back only for the ratio named.
        FaultCase{.name = "SpectrumRunNoUnit", .setup = {.args = {"--ground-motion=ground.txt", "--response-spectrum"}},
                  .status = 2, .err_lines = {"'ground.txt' needs --ground-units (one of g, m/s2, cm/s2, in/s2, ft/s2)", "Try"},
                  .record = "0 0\n0.02 0.1\n"},
        FaultCase{.name = "SpectrumTableWithoutItsDamping", SPECTRUM(),
                  .err_lines = {"ground.txt:2: a table of 2 damping ratios; choose one of them with --spectrum-damping=RATIO"},
                  .record = "# response spectrum\n# dampings: 0.02 0.05\n0.1 1 2 3 4 5 6 7 8 9 10\n"},
        FaultCase{.name = "SpectrumTableRowShort", SPECTRUM(),
                  .err_lines = {"ground.txt:3: not a row of 6 numbers (the period, then five per damping ratio)"},
                  .record = "# dampings: 0.05\n0.1 1 2 3 4 5\n0.2 1 2 3 4\n"},
        // A step asked for that does not divide the record's interval: the nearest that do are named.
        FaultCase{.name = "StepNotDividingTheInterval",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g", "--step=0.003"}}, .status = 4,
                  .err_lines = {"the step asked for, 0.003 sec, does not divide the record's interval of 0.02 sec into "
                                "whole steps; the nearest that do are 0.0028571428571428572 sec (1/7 of it) and "
                                "0.0033333333333333334 sec (1/6)"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"},
                  .record = "0 0\n0.02 0.1\n0.04 0\n"},
        FaultCase{.name = "StepBetweenHalfTheIntervalAndIt",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g", "--step=0.015"}}, .status = 4,
                  .err_lines = {"the nearest that do are 0.01 sec (1/2 of it) and the interval itself"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"},
                  .record = "0 0\n0.02 0.1\n0.04 0\n"},
        FaultCase{.name = "StepLongerThanTheInterval",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g", "--step=0.05"}}, .status = 4,
                  .err_lines = {"the nearest that does is the interval itself, 0.02 sec"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"},
                  .record = "0 0\n0.02 0.1\n0.04 0\n"},
        // One that divides it, into more steps than a count holds, is not said not to divide it.
        FaultCase{.name = "StepTooFineToCount",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g", "--step=1e-12"}}, .status = 4,
                  .err_lines = {"the step asked for, 1e-12 sec, cuts the record's interval of 0.02 sec into 2.000e+10 "
                                "steps, more than a 32-bit step count holds"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"},
                  .record = "0 0\n0.02 0.1\n0.04 0\n"},
        // A scale that carries the shaking beyond double range stops the run: no file may hold inf.
        // A scale that carries a sample beyond double range is refused with the record; one whose
        // samples stay in range in the file's unit but not in the run's stops once the unit is known.
        FaultCase{.name = "RecordScaledBeyondDoubleRange", GROUND("--ground-units=m/s2", "--ground-scale=1e308"),
                  .err_lines = {"ground.txt: --ground-scale=1e+308 takes the sample at 0.02 sec beyond double range\n"},
                  .record = "0 0\n0.02 10\n0.04 0\n"},
        FaultCase{.name = "ResponseToTheRecordBeyondDoubleRange",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=m/s2", "--ground-scale=1.5"}},
                  .status = 4, .err_lines = {"peak ground acceleration 1.53e+307 g: are --ground-units and --ground-scale right?",
                                             "the response grows beyond double range at t = 0.02 sec (the ground "
                                             "acceleration is too large)"},
                  .out_has = {"Effective Modal Mass", "Press any key"}, .record = "0 0\n0.02 1e308\n0.04 0\n"},
        FaultCase{.name = "SpectrumScaledBeyondDoubleRange",
                  .setup = {.args = {"--spectrum=ground.txt", "--ground-units=g", "--ground-scale=1e306"}}, .status = 4,
                  .err_lines = {"the spectrum's peaks (in g, scaled by 1e+306) are beyond double range"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"}, .record = "0 1\n10 1\n"},
        FaultCase{.name = "SpectrumALineOfWords", SPECTRUM(),
                  .err_lines = {"ground.txt:1: not two numbers (period in seconds, pseudo-acceleration): 'T\\x09Sa'; a # "
                                "before a line of text makes it a comment\n"},
                  .record = "T\tSa\n0 1\n1 1\n"},
        FaultCase{.name = "SpectrumShortOfAPeriodOddName",
                  .setup = {.args = {"--spectrum=odd\n\x1b[2K.txt", "--ground-units=g"}}, .status = 4,
                  .err_lines = {"sec in odd\\x0a\\x1b[2K.txt; it is not guessed"}, .err_reason = kept,
                  .out_has = {"Effective Modal Mass", "Press any key"}, .typed = "1 386 0 772 200 -100 100 0.05 0.05 0 0 1 0\n",
                  .prepare = record_under_an_odd_name},
        // Values near the top of double range: no result may be inf.
        FaultCase{.name = "ScaleBeyondRange", GROUND("--ground-units=g", "--ground-scale=1e308"),
                  .err_lines = {"ground.txt: --ground-scale=1e+308 takes the sample at 1 sec beyond double range\n"},
                  .record = "0 0\n1 1e308\n2 -1e308\n"},
        FaultCase{.name = "AccelerationNearTheTopOfRange", .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g"}},
                  .status = 4, .err_lines = {"the record's peak (in g, scaled by 1) is beyond double range in m/sec^2"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"}, .record = "0 0\n1 1e308\n2 -1e308\n"},
        FaultCase{.name = "SpectrumBeyondRange", .setup = {.args = {"--spectrum=ground.txt", "--ground-units=g"}}, .status = 4,
                  .err_lines = {"the spectrum's pseudo-acceleration at the period of mode 1, 1e+307 g (scaled by 1), takes "
                                "the mode's peaks beyond double range"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"},
                  .typed = "1 386 0 772 200 -100 100 0.05 0.05 0 0 1 0\n", .record = "0 1e307\n10 1e307\n"},
        // A spectrum run of a record scaled so far that a peak leaves double range writes nothing
        // (the samples themselves stay in range: 1.79e308 g, or the record is refused as it is read).
        FaultCase{.name = "ResponseSpectrumBeyondDoubleRange",
                  .setup = {.args = {"--ground-motion=ground.txt", "--ground-units=g", "--ground-scale=1.79e307",
                                     "--response-spectrum=0.1,10"}},
                  .status = 4, .err_lines = {"the response spectrum leaves double range (is --ground-scale right?)"},
                  .err_reason = kept, .record = "0 0\n0.02 10\n0.04 0\n"},
        FaultCase{.name = "SpectrumShortOfAPeriod", .setup = {.args = {"--spectrum=ground.txt", "--ground-units=g"}}, .status = 4, .err_lines = {"the period of mode 1, 1.34195 sec, lies outside the spectrum's 0 to 1 sec"},
                  .err_reason = kept, .out_has = {"Effective Modal Mass", "Press any key"},
                  .typed = "1 386 0 772 200 -100 100 0.05 0.05 0 0 1 0\n", .record = "0 1\n1 1\n"}),
    [](const auto &info) { return std::string(info.param.name); });
#undef GROUND
#undef SPECTRUM
#undef STEP_0102
#undef PEER_HEADER

// The earlier results are those of the English example; the run under test has other answers,
// so a file it replaced could not pass for an earlier one. With `json` both runs ask for the
// JSON summary too.
void run_case(const FaultCase &c, bool json) {
    const char *exe = c.needs_root ? program_for_nobody().c_str() : PELMAR_EXE;
    std::string dir;
    struct Unmount {
        std::string at;
        ~Unmount() {
            if (!at.empty()) std::system(("umount '" + at + "' || fusermount -u '" + at + "'").c_str());
        }
    } unmount;
    if (c.fat) {
        if (getuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "a FAT folder needs root and /dev/fuse";
        fat_image = make_temp_dir() + "/fat.img";
        dir = make_temp_dir();
        if (std::system(("truncate -s 16M '" + fat_image + "' && mkfs.vfat '" + fat_image + "' >/dev/null && fusefat -o rw+ '" +
                         fat_image + "' '" + dir + "' >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "cannot mount a FAT image through FUSE (needs dosfstools and fusefat)";
        unmount.at = dir;
    }
    if (c.disk_size != nullptr) {
        if (getuid() != 0) GTEST_SKIP() << "a small disk needs root to mount a tmpfs";
        dir = make_temp_dir();
        if (std::system(("mount -t tmpfs -o size=" + std::string(c.disk_size) + " tmpfs '" + dir + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs";
        unmount.at = dir;
    }
    RunSetup setup = c.setup, faultless;
    if (json) {
        setup.args.push_back("--json");
        faultless.args = {"--json"};
    }
    dir = run_program(english_answers(), dir, faultless).dir;
    if (c.prepare != nullptr) c.prepare(dir);
    if (c.record != nullptr) std::ofstream(dir + "/ground.txt", std::ios::binary) << c.record;
    if (::testing::Test::HasFatalFailure()) return;
    const auto before = folder_of(dir);
    const char *const typed = c.typed != nullptr ? c.typed : "2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n";
    const RunResult r = run_program(typed, dir, setup, 60, exe);
    if (fifo_watch >= 0) {
        char event[256];
        EXPECT_LT(read(fifo_watch, event, sizeof event), 0) << "the FIFO was opened";
        close(fifo_watch);
        fifo_watch = -1;
    }
    EXPECT_EQ(found_while_asking, "");
    found_while_asking.clear();

    EXPECT_EQ(r.status, c.status) << r.err;
    bool below = true;
    if (c.max_memory_mb > 0 && r.peak_known_below(c.max_memory_mb * 1024, below)) {
        EXPECT_TRUE(below) << r.max_rss_kb << " KiB at the peak";
    }
    const auto err = expected::lines_of(r.err);
    // With --json the lines may name pelmar.json too; the files tell the rest.
    if (!json) {
        ASSERT_EQ(err.size(), c.err_lines.size()) << r.err;
        for (std::size_t i = 0; i < err.size(); ++i) {
            EXPECT_NE(err[i].find(c.err_lines[i]), std::string::npos) << err[i];
            if (err[i].find(kept_line) == std::string::npos) {
                EXPECT_NE(err[i].find(c.err_reason), std::string::npos) << err[i];
            }
        }
    }
    for (std::size_t i = 0, at = 0; i < c.out_has.size() && at != std::string::npos; ++i) {
        at = r.out.find(c.out_has[i], at);
        EXPECT_NE(at, std::string::npos) << c.out_has[i] << " in\n" << r.out;
    }
    // A run refused on its command line or its record asks nothing at all.
    if (c.status == 2) {
        EXPECT_EQ(r.out, "");
    }
    // A run stopped by its answers asks nothing after the one it names.
    if (c.status == 3) {
        EXPECT_TRUE(ends_with(r.out, c.out_has.back())) << r.out;
    }
    // A run killed outright leaves its temporaries to the next run, which removes them.
    if (r.status == 128 + SIGKILL) {
        EXPECT_EQ(run_program("2 x\n", dir).status, 3);
    }
    // Nothing else in the folder, no temporary file left behind; the files either as they
    // were, or complete, as a faultless run writes them.
    // A run that replaces them is held to a faultless run with the same options and record.
    const char *set = c.replaces ? typed : c.set_of;
    RunSetup again = faultless;
    const std::string again_dir = make_temp_dir();
    if (c.replaces) {
        again.args = setup.args;
        if (c.record != nullptr) std::ofstream(again_dir + "/ground.txt", std::ios::binary) << c.record;
    }
    EXPECT_EQ(folder_of(r.dir), set != nullptr ? folder_of(run_program(set, again_dir, again).dir) : before);
    for (const char *text : c.report_has) EXPECT_NE(r.file("pelmar.out").find(text), std::string::npos) << text;
    // The notes of a finished run are kept where the run's results are: with --json, in the
    // report's summary and in pelmar.json.
    if (json && c.replaces && c.status == 0) {
        for (const char *line : c.err_lines) {
            EXPECT_NE(r.file("pelmar.out").find(line), std::string::npos) << line;
            EXPECT_NE(r.file("pelmar.json").find(line), std::string::npos) << line;
        }
    }
    if (live_run > 0) {
        close(live_feed[0]);
        close(live_feed[1]);
        EXPECT_EQ(status_of(live_run), 3);
        live_run = -1;
    }
}

TEST_P(EarlierResults, KeptOrReplacedAsAWhole) {
    const FaultCase &c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's folder";
    if (c.memory_limit && address_sanitizer) GTEST_SKIP() << "the address sanitizer's shadow takes no memory limit";
    if (c.needs_root && program_for_nobody().empty())
        GTEST_SKIP() << "the user nobody cannot reach a copy of the program in " << make_temp_dir();
    for (const bool json : {false, true}) {
        if (json && !c.json) break;
        SCOPED_TRACE(json ? "with --json" : "");
        run_case(c, json);
        if (HasFatalFailure() || IsSkipped()) return;
    }
}

// A file outside the run's folder, and symbolic links to it planted, in the run's own process
// before the program starts, at every name a temporary would have if names were predictable
// (the process id, fixed endings) and at the lock file's name.
std::string victim;
void plant_links_at_predictable_names() {
    const std::string pid = std::to_string(getpid());
    for (const std::string n : {"pelmar.out", "disp.out", "velox.out", "accel.out"})
        for (const std::string &at : {n + "." + pid + ".tmp", n + ".tmp", "." + n, "." + n + ".tmp", n + "~"})
            if (symlink(victim.c_str(), at.c_str()) != 0) _exit(126);
    if (symlink(victim.c_str(), ".pelmar.lock") != 0) _exit(126);
}

TEST(ReplacedFiles, LinksAtPredictableNamesAreNeitherFollowedNorReplaced) {
    victim = make_temp_dir() + "/victim.txt";
    std::ofstream(victim) << "not to be touched\n";
    RunSetup setup;
    setup.in_child = plant_links_at_predictable_names;
    const RunResult r = run_program(english_answers(), "", setup);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(victim), "not to be touched\n");
    const RunResult plain = run_program(english_answers());
    std::size_t links = 0, files = 0;
    for (const auto &e : std::filesystem::directory_iterator(r.dir)) {
        if (e.is_symlink()) {
            ++links;
            EXPECT_EQ(std::filesystem::read_symlink(e.path()).string(), victim);
        } else {
            ++files;
            EXPECT_EQ(read_file(e.path().string()), plain.file(e.path().filename().string())) << e.path();
        }
    }
    EXPECT_EQ(links, 21u);
    EXPECT_EQ(files, 4u);
}

TEST(ReplacedFiles, KeepTheirPermissionBits) {
    const RunResult earlier = run_program(english_answers());
    ASSERT_EQ(chmod((earlier.dir + "/pelmar.out").c_str(), 0600), 0);
    ASSERT_EQ(chmod((earlier.dir + "/disp.out").c_str(), 0640), 0);
    ASSERT_EQ(std::remove((earlier.dir + "/accel.out").c_str()), 0);
    const mode_t mask = umask(0);
    umask(mask);
    const RunResult r = run_program("2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n", earlier.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto mode = [&](const char *name) {
        struct stat st {};
        stat((r.dir + "/" + name).c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("pelmar.out"), 0600u);
    EXPECT_EQ(mode("disp.out"), 0640u);
    EXPECT_EQ(mode("velox.out"), 0666u & ~mask);  // the earlier run's default, kept
    EXPECT_EQ(mode("accel.out"), 0666u & ~mask);  // a new file: the default
}

// Starts the program in `dir` with the answers in the file `answers`, console discarded and
// stderr into `answers` + ".err" (for the message of a run that fails), behind `wrapper` when
// one is given; returns its process id.
pid_t start_run(const std::string &dir, const std::string &answers, std::vector<std::string> wrapper = {},
                const char *exe = PELMAR_EXE) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(answers.c_str(), O_RDONLY), null = open("/dev/null", O_WRONLY);
        const int err = open((answers + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || in < 0 || null < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(null, 1);
        dup2(err, 2);
        wrapper.push_back(exe);
        std::vector<char *> argv;
        for (std::string &a : wrapper) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int status_of(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs of four models (about twenty thousand steps each, so that their writing overlaps) start
// together in one folder, round after round, `runs` at a time, behind `wrapper`: every run
// completes and every round leaves the complete set of exactly one model. With `write_only` the
// folder is nobody's, mode 0333, and the runs are nobody's: "." cannot be opened to lock it.
void rounds_at_once(int rounds, int runs, std::vector<std::string> wrapper, bool write_only = false) {
    const char *const models[4] = {"2 1 0 1 1 -0.1 2500 0.02 0.02 0 0 1 1\n", "2 2 0.5 1 3 -1 4000 0.05 0.02 0 1 0.1 0\n",
                                   "1 386 0 386 100 -50 300000 0.01 0.03 1 0 0 0\n",
                                   "2 1 0 3 2 -1 9000 0.1 0.1 0.5 -0.25 0.01 0.02\n"};
    const std::string inputs = make_temp_dir(), dir = make_temp_dir();
    std::vector<std::map<std::string, std::string>> sets;
    for (int m = 0; m < 4; ++m) {
        std::ofstream(inputs + "/" + std::to_string(m)) << models[m];
        sets.push_back(folder_of(run_program(models[m]).dir));
    }
    const char *exe = PELMAR_EXE;
    if (write_only) {
        exe = program_for_nobody().c_str();
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0333), 0);
        wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    for (int round = 0; round < rounds; ++round) {
        std::vector<pid_t> pids;
        for (int m = 0; m < runs; ++m) pids.push_back(start_run(dir, inputs + "/" + std::to_string(m), wrapper, exe));
        for (std::size_t m = 0; m < pids.size(); ++m)
            EXPECT_EQ(status_of(pids[m]), 0) << "round " << round << ": "
                                             << read_file(inputs + "/" + std::to_string(m) + ".err");
        auto now = folder_of(dir);
        if (write_only) now.erase(".pelmar.lock");
        int matches = 0;
        for (const auto &set : sets) matches += now == set;
        ASSERT_EQ(matches, 1) << "round " << round << ": a mixed or incomplete set of " << now.size() << " entries";
    }
}

TEST(ReplacedFiles, RunsAtOnceInOneFolderLeaveOneCompleteSet) { rounds_at_once(20, 4, {}); }

// Two runs with the same process id, each in a process-id namespace of its own.
TEST(ReplacedFiles, RunsWithTheSameProcessIdLeaveOneCompleteSet) {
    if (geteuid() != 0 || std::system("unshare -p -f true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and unshare for a process-id namespace";
    rounds_at_once(5, 2, {"unshare", "-p", "-f"});
}

TEST(ReplacedFiles, RunsAtOnceInAWriteOnlyFolderLeaveOneCompleteSet) {
    if (geteuid() != 0 || std::system("setpriv --help >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    if (program_for_nobody().empty()) GTEST_SKIP() << "the user nobody cannot reach a copy of the program";
    rounds_at_once(20, 4, {}, true);
}

// One system call of a replacement: its name and which call of that name it is in the run.
struct Call {
    std::string name;
    int nth;
};

// The program with --json (five files) under strace, which makes `inject` happen to it ("" for
// nothing) and writes its trace to `log`; the leak checker of a sanitizer build cannot work under
// a tracer.
RunSetup traced(const std::string &trace, const std::string &inject, const std::string &log = "/dev/null") {
    RunSetup setup;
    setup.args = {"ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-y", "-o", log, "-e", "trace=" + trace};
    if (!inject.empty()) setup.args.insert(setup.args.end(), {"-e", "inject=" + inject});
    setup.args.insert(setup.args.end(), {PELMAR_EXE, "--json"});
    return setup;
}

// The calls of a faultless run of `answers` in `dir` that create a hidden file or the record,
// write the record, rename or remove a file: those of the replacement and of a repair.
std::vector<Call> replacement_calls(const std::string &answers, const std::string &dir) {
    const std::string log = make_temp_dir() + "/trace";
    run_program(answers, dir, traced("openat,write,rename,unlink", "", log), 60, "/usr/bin/env");
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        // "<pid> name(arguments) = result"
        const std::size_t from = line.find_first_not_of(' ', line.find(' ')), open = line.find('(');
        if (from == std::string::npos || open == std::string::npos || open < from) continue;
        const std::string name = line.substr(from, open - from);
        const int nth = ++seen[name];
        const bool created = line.find("O_CREAT") != std::string::npos &&
                             (line.find(".tmp\"") != std::string::npos || line.find(".pelmar.swap\"") != std::string::npos);
        if (name == "rename" || name == "unlink" || (name == "openat" && created) ||
            (name == "write" && line.find(".pelmar.swap>") != std::string::npos))
            calls.push_back({name, nth});
    }
    return calls;
}

// A folder holding `files`.
std::string folder_with(const std::map<std::string, std::string> &files) {
    const std::string dir = make_temp_dir();
    for (const auto &[name, text] : files) std::ofstream(dir + "/" + name, std::ios::binary) << text;
    return dir;
}

// The check of the output names before the dialogue runs without the lock, so another run may be
// swapping its set in: an earlier file renamed aside between the check's two looks is gone, not
// refused. (The vanishing is made to happen with strace: the first look at pelmar.out's write
// permission answers ENOENT. Four runs at once in a write-only folder met it about once in fifty
// rounds, under load, and the run then ended with status 1.)
TEST(ReplacedFiles, AnEarlierFileGoneDuringTheCheckIsNoRefusal) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
    const std::string dir = run_program(english_answers()).dir;
    const RunResult r = run_program(english_answers(), dir, traced("faccessat2,faccessat", "faccessat2:error=ENOENT:when=1"),
                                    60, "/usr/bin/env");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// Every system call of a replacement in turn (each creation of a temporary and of the record, the
// record's write, each rename and removal), made to fail with EIO and, separately, killed there
// and sent SIGTERM there; then a next run, which stops at its first answer. The folder must then hold the earlier set or
// the new one, whole and alone, and the runs' stderr must say which: a failed run that kept the
// earlier files says so, one that could not put them back says the next run completes the set,
// and that run says it did. Two more loops: a failure of a file's placing together with the
// failure of the first rename that takes the swap back; and every call of the repair that
// follows a kill in the middle of a swap. (A kill while a swap is taken back leaves a folder
// that a kill of the swap itself leaves too: the same files under the same names.)
TEST(ReplacedFiles, EveryCallOfTheReplacementFailingOrKilledLeavesOneWholeSet) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
    const char *const other = "2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n";
    RunSetup json;
    json.args = {"--json"};
    const auto earlier = folder_of(run_program(english_answers(), "", json).dir);
    const auto later = folder_of(run_program(other, "", json).dir);
    std::string summary;
    int points = 0;
    // Runs `answers` in `dir` under `inject`, then the next run; `repair` when the runs follow a
    // killed swap, whose set must come out.
    auto check = [&](const std::string &dir, const char *answers, const std::string &trace, const std::string &inject,
                     const std::string &what, bool repair) {
        SCOPED_TRACE(what);
        ++points;
        const RunResult r = run_program(answers, dir, traced(trace, inject), 60, "/usr/bin/env");
        const RunResult next = run_program("2 x\n", dir);
        const auto after = folder_of(dir);
        const bool is_new = after == later, completed = next.err.find("its set is now complete") != std::string::npos;
        EXPECT_TRUE(is_new || after == earlier) << "a mixed set or a stray file: " << after.size() << " entries";
        EXPECT_EQ(next.status, 3) << next.err;
        EXPECT_EQ(expected::lines_of(next.err).size(), completed ? 2u : 1u) << next.err;
        const auto err = expected::lines_of(r.err);
        const std::string last = err.empty() ? "" : err.back();
        if (r.status == 128 + SIGTERM) {
            // A run ended by a signal keeps the earlier files: one during the swap waits for it
            // to go as far as it goes, then takes it back; only once the last file is in place
            // (the earlier files being removed) does the new set stay.
            EXPECT_EQ(is_new, what.rfind("unlink", 0) == 0);
            EXPECT_FALSE(completed);
        } else if (r.status == 128 + SIGKILL) {
            EXPECT_EQ(is_new, completed || repair);
        } else if (r.status == 1) {
            const bool kept = last.find(kept_line) != std::string::npos || last.find("cannot create") != std::string::npos;
            const bool left = r.err.find(repair ? "cannot finish the swap" : "the next run here completes the set") !=
                              std::string::npos;
            EXPECT_TRUE(kept != left) << r.err;
            EXPECT_EQ(is_new, left && completed) << r.err;
        } else {
            EXPECT_EQ(r.status, repair ? 3 : 0) << r.err;
            EXPECT_TRUE(is_new) << r.err;
        }
        summary += what + ": " + (is_new ? "new set" : "earlier set") + (completed ? ", completed by the next run" : "") +
                   "\n";
    };
    for (const Call &call : replacement_calls(other, folder_with(earlier)))
        for (const char *how : {"error=EIO", "signal=KILL", "signal=TERM"})
            check(folder_with(earlier), other, call.name, call.name + ":" + how + ":when=" + std::to_string(call.nth),
                  call.name + " " + std::to_string(call.nth) + " " + how, false);
    // A placing rename refused, and the first rename of the way back too.
    for (int nth = 2; nth <= 10; ++nth)
        check(folder_with(earlier), other, "rename", "rename:error=EIO:when=" + std::to_string(nth) + ".." +
              std::to_string(nth + 1), "rename " + std::to_string(nth) + " and the first way back refused", false);
    // The repair of a swap killed with one file in place and the next moved aside.
    auto killed = [&] {
        const std::string dir = folder_with(earlier);
        EXPECT_EQ(run_program(other, dir, traced("rename", "rename:signal=KILL:when=4"), 60, "/usr/bin/env").status,
                  128 + SIGKILL);
        return dir;
    };
    for (const Call &call : replacement_calls("2 x\n", killed())) {
        if (call.name == "openat") break;  // the repair is done: the run's own temporaries follow
        for (const char *how : {"error=EIO", "signal=KILL"})
            check(killed(), "2 x\n", call.name, call.name + ":" + how + ":when=" + std::to_string(call.nth),
                  "repair: " + call.name + " " + std::to_string(call.nth) + " " + how, true);
    }
    EXPECT_GE(points, 90);
    std::printf("%d failure points:\n%s", points, summary.c_str());
}

// Starts the program in `dir`, its answers to come through `feed`, which
// the caller keeps open: the run creates its files and waits in the dialogue.
pid_t start_waiting_run(const std::string &dir, const int (&feed)[2]) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(dir.c_str()) != 0 || null < 0) _exit(126);
        dup2(feed[0], 0);
        dup2(null, 1);
        dup2(null, 2);
        close(feed[1]);
        execl(PELMAR_EXE, PELMAR_EXE, static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// Root's run in another user's folder: each replaced file keeps its owner and group, its ACL and
// its extended attributes, and a setuid bit is never carried over.
TEST(ReplacedFiles, KeepTheirOwnerAclAndAttributesButNoSetuidBit) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const RunResult earlier = run_program(english_answers());
    auto at = [&](const char *name) { return earlier.dir + "/" + name; };
    for (const char *name : {"pelmar.out", "disp.out", "velox.out", "accel.out"})
        ASSERT_EQ(chown(at(name).c_str(), 65534, 65534), 0);
    // user::rw-, user:1000:r--, group::r--, mask::rw-, other::---
    const unsigned char acl[] = {2, 0, 0, 0,  1, 0, 6, 0, 255, 255, 255, 255,  2, 0, 4, 0, 232, 3, 0, 0,
                                 4, 0, 4, 0, 255, 255, 255, 255,  16, 0, 6, 0, 255, 255, 255, 255,
                                 32, 0, 0, 0, 255, 255, 255, 255};
    if (setxattr(at("pelmar.out").c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0 ||
        setxattr(at("disp.out").c_str(), "user.origin", "lab 4", 5, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system takes no ACL or user attribute";
    ASSERT_EQ(chmod(at("velox.out").c_str(), 06755), 0);
    const RunResult r = run_program("2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n", earlier.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"pelmar.out", "disp.out", "velox.out", "accel.out"}) {
        struct stat st {};
        ASSERT_EQ(stat(at(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
    }
    unsigned char got[sizeof acl + 16];
    ASSERT_EQ(getxattr(at("pelmar.out").c_str(), "system.posix_acl_access", got, sizeof got), ssize_t(sizeof acl));
    EXPECT_EQ(std::memcmp(got, acl, sizeof acl), 0);
    char origin[16] = {};
    EXPECT_EQ(getxattr(at("disp.out").c_str(), "user.origin", origin, sizeof origin), 5);
    EXPECT_STREQ(origin, "lab 4");
    struct stat st {};
    ASSERT_EQ(stat(at("velox.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// Another run holds the lock (here the test itself): after a second the run says that it waits;
// when the lock comes free it goes on, and when it never does within the wait it gives up with
// the earlier files. In a folder that can be written but not read, as its owner, the lock is
// ".pelmar.lock": a run that went on unlocked there would not wait at all.
class HeldLock : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Faults, HeldLock, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "WriteOnlyFolder" : "ReadableFolder"; });

void short_lock_wait() { setenv("PELMAR_TEST_LOCK_WAIT_MS", "2000", 1); }
void as_nobody_with_short_lock_wait() {
    short_lock_wait();
    as_nobody();
}

TEST_P(HeldLock, TheRunSaysItWaitsThenGoesOnOrGivesUp) {
    const bool write_only = GetParam();
    const char *exe = PELMAR_EXE;
    if (write_only && geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    if (write_only && (exe = program_for_nobody().c_str())[0] == '\0')
        GTEST_SKIP() << "the user nobody cannot reach a copy of the program";
    const char *const other = "2 1 0 1 2 -1 2 0.02 0.1 0.5 -0.25 0.01 0.02\n";
    auto later = folder_of(run_program(other).dir);
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "the lock comes free" : "the lock stays held");
        const std::string dir = run_program(english_answers()).dir;
        int lock = -1;
        if (write_only) {
            for (const char *name : {"", "/pelmar.out", "/disp.out", "/velox.out", "/accel.out"})
                ASSERT_EQ(chown((dir + name).c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(dir.c_str(), 0333), 0);
            lock = open((dir + "/.pelmar.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0444);
            later[".pelmar.lock"] = "";
        } else {
            lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // not inherited by the run
        }
        ASSERT_GE(lock, 0);
        // Held shared: a run's exclusive lock must wait for it, a shared one would not.
        ASSERT_EQ(flock(lock, LOCK_SH), 0);
        const auto before = folder_of(dir);
        // Freed after 3 seconds, well within the run's own 10-second wait; held, it outlasts a
        // wait shortened to 2 seconds.
        std::thread release([&] {
            if (freed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                close(lock);
            }
        });
        RunSetup setup;
        setup.in_child = freed ? (write_only ? as_nobody : nullptr)
                               : (write_only ? as_nobody_with_short_lock_wait : short_lock_wait);
        const RunResult r = run_program(other, dir, setup, 60, exe);
        release.join();
        const auto err = expected::lines_of(r.err);
        ASSERT_EQ(err.size(), freed ? 1u : 3u) << r.err;
        EXPECT_NE(err[0].find("waiting for another run in this folder"), std::string::npos) << err[0];
        if (freed) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(folder_of(dir), later);
        } else {
            close(lock);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(err[1].find("another run in this folder held them for 2 seconds"), std::string::npos) << err[1];
            EXPECT_NE(err[2].find(kept_line), std::string::npos) << err[2];
            EXPECT_EQ(folder_of(dir), before);
        }
    }
}

// A private tmux server whose one pane runs the program from a script in `dir` and, once the
// program has ended, records its status and the terminal settings, then stays open.
class TmuxPane {
public:
    // `shell_setup` runs in the pane's shell before the program starts; the pane is `columns` wide.
    explicit TmuxPane(const std::string &dir, const std::string &shell_setup = "", int columns = 150) : dir_(dir) {
        static int serial = 0;
        socket_ = "pelmar_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        std::ofstream(dir_ + "/run.sh")
            << "trap : INT\n"
            << shell_setup
            << "sh -c 'echo $$ > pid.txt; exec \"$0\"' '" << PELMAR_EXE << "'\n"  // the program's pid, in the foreground
            << "status=$?\n"
            << "echo \"rc=$status\" > rc.tmp && mv rc.tmp rc.txt\n"
            << "stty -a > stty.tmp && mv stty.tmp stty.txt\n"
            // Whatever was typed and not taken by the program would go to the shell.
            << "stty -icanon min 0 time 5; cat > pending.tmp; mv pending.tmp pending.txt\n"
            << "exec sleep 120\n";
        started_ = tmux("-f /dev/null new-session -d -s run -x " + std::to_string(columns) + " -y 60 -c '" + dir_ + "' 'sh run.sh'") == 0;
        if (started_) socket_path_ = output("display-message -p '#{socket_path}'");
        while (!socket_path_.empty() && socket_path_.back() == '\n') socket_path_.pop_back();
    }
    ~TmuxPane() {
        tmux("kill-server >/dev/null 2>&1");
        if (!socket_path_.empty()) unlink(socket_path_.c_str());  // the server leaves it behind
    }
    TmuxPane(const TmuxPane &) = delete;
    TmuxPane &operator=(const TmuxPane &) = delete;

    bool started() const { return started_; }
    void type(const std::string &text) { tmux("send-keys -t run -l '" + text + "'"); }
    void key(const std::string &name) { tmux("send-keys -t run " + name); }

    std::string screen() const { return output("capture-pane -p -t run -S -200"); }

    // Polls until `done` holds, for at most 20 seconds.
    template <class Pred>
    static bool eventually(Pred done) {
        for (int tries = 0; tries < 400; ++tries) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    bool screen_shows(const std::string &text) {
        return eventually([&] { return screen().find(text) != std::string::npos; });
    }
    bool has_file(const char *name) const { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }

private:
    std::string command(const std::string &args) const {
        return "env -u TMUX tmux -L " + socket_ + " " + args;
    }
    int tmux(const std::string &args) const { return std::system(command(args).c_str()); }
    std::string output(const std::string &args) const {
        std::string out;
        if (FILE *p = popen(command(args).c_str(), "r")) {
            char buf[4096];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
            pclose(p);
        }
        return out;
    }

    std::string dir_, socket_, socket_path_;
    bool started_ = false;
};

bool tmux_available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// True when stty -a output shows the setting on: the bare word, never with a minus in front.
bool setting_on(const std::string &stty, const std::string &name) {
    auto has_word = [&](const std::string &w) {
        for (std::size_t at = stty.find(w); at != std::string::npos; at = stty.find(w, at + 1)) {
            const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(stty[at - 1]));
            const std::size_t end = at + w.size();
            const bool ends = end == stty.size() || std::isspace(static_cast<unsigned char>(stty[end])) ||
                              stty[end] == ';';
            if (starts && ends) return true;
        }
        return false;
    };
    return has_word(name) && !has_word("-" + name);
}

// Typos at four prompts of the English example (the unit answer among them): each is named with what was typed and its
// prompt comes again; the rest of a line with a typo is dropped, not taken for the next
// prompts. The corrected answers give the example's four files; nothing typed is left for the
// shell.
TEST(TypedAnswers, ATypoIsNamedAndAskedAgain) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    const std::string dir = make_temp_dir();
    TmuxPane pane(dir);
    ASSERT_TRUE(pane.started()) << "tmux could not start a session";
    ASSERT_TRUE(pane.screen_shows("1=English  2=metric")) << pane.screen();
    // Per line: the typo and what it drops, the message, the prompt, the corrected answers.
    const char *const lines[][4] = {
        {"11 386", "'11' is not 1 or 2: type it again", "1=English  2=metric", "1"},
        {"38b 0 772", "'38b' is not a number: type it again", "Enter m11 (lbm)", "386 0 772 200 -100 100"},
        // A ratio above 1 at a terminal is asked about once more; the typo in the answer that
        // replaces it is named as any other.
        {"5", "5 is 500 % of critical; type it again to keep it, or type the fraction (0.05 for 5 %)",
         "Enter modal damping ratio 1", ""},
        {"0,05", "'0,05' is not a number: type it again", "Enter modal damping ratio 1", "0.05 0.05"},
        {"abc 0 0 1 0", "'abc' is not a number: type it again", "Enter initial velocity for mass 1", "0 0 1 0"}};
    auto count = [&](const std::string &piece) {
        const std::string screen = pane.screen();
        std::size_t n = 0;
        for (std::size_t at = screen.find(piece); at != std::string::npos; at = screen.find(piece, at + 1)) ++n;
        return n;
    };
    for (const auto &l : lines) {
        const std::size_t prompts = count(l[2]);
        pane.type(l[0]);
        pane.key("Enter");
        ASSERT_TRUE(pane.screen_shows(l[1])) << pane.screen();
        ASSERT_TRUE(TmuxPane::eventually([&] { return count(l[2]) == prompts + 1; })) << pane.screen();
        if (*l[3] == '\0') continue;
        pane.type(l[3]);
        pane.key("Enter");
    }
    ASSERT_TRUE(pane.screen_shows("Press any key to exit.")) << pane.screen();
    EXPECT_EQ(count("is not a number"), 3u) << pane.screen();

    const RunResult piped = run_program(english_answers());
    for (const char *name : {"pelmar.out", "disp.out", "velox.out", "accel.out"})
        EXPECT_EQ(read_file(dir + "/" + name), piped.file(name)) << name;
    pane.key("x");
    ASSERT_TRUE(TmuxPane::eventually([&] { return pane.has_file("pending.txt"); })) << pane.screen();
    EXPECT_EQ(read_file(dir + "/rc.txt"), "rc=0\n");
    EXPECT_EQ(read_file(dir + "/pending.txt"), "");
}

// Ctrl-D after two answers at a terminal ends the input: the run stops, names the answer it
// lacks, exits with 3 and leaves the earlier results, with no temporary file beside them.
TEST(TypedAnswers, CtrlDInTheDialogueKeepsTheEarlierFiles) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    const RunResult earlier = run_program(english_answers());
    const auto before = folder_of(earlier.dir);
    TmuxPane pane(earlier.dir);
    ASSERT_TRUE(pane.started()) << "tmux could not start a session";
    ASSERT_TRUE(pane.screen_shows("1=English  2=metric")) << pane.screen();
    pane.type("2 1");
    pane.key("Enter");
    ASSERT_TRUE(pane.screen_shows("Enter m12 (kg)")) << pane.screen();
    pane.key("C-d");
    ASSERT_TRUE(TmuxPane::eventually([&] { return pane.has_file("pending.txt"); })) << pane.screen();
    EXPECT_TRUE(pane.screen_shows("answer 3 (m12): the input ended")) << pane.screen();
    EXPECT_EQ(read_file(earlier.dir + "/rc.txt"), "rc=3\n");
    // The pane's own script and records aside, the folder is as the earlier run left it.
    auto after = folder_of(earlier.dir);
    for (const char *own : {"run.sh", "pid.txt", "rc.txt", "stty.txt", "pending.txt"}) after.erase(own);
    EXPECT_EQ(after, before);
}

// Drives one run in a real terminal up to the key prompt, checks that it waits there, presses
// `key_name` and returns the recorded status line and terminal settings.
void run_to_key_prompt_and_press(const std::string &key_name, std::string &rc, std::string &stty,
                                 std::string &screen_after) {
    const std::string dir = make_temp_dir();
    TmuxPane pane(dir);
    ASSERT_TRUE(pane.started()) << "tmux could not start a session";
    ASSERT_TRUE(pane.screen_shows("1=English  2=metric")) << pane.screen();
    pane.type(english_answers().substr(0, english_answers().find_last_not_of("\n") + 1));
    pane.key("Enter");
    ASSERT_TRUE(pane.screen_shows("Press any key to exit.")) << pane.screen();

    // Waiting for the key: still running a second later.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(pane.has_file("rc.txt")) << "the program ended without a key press";

    if (key_name == "SIGTERM")
        kill(std::atoi(read_file(dir + "/pid.txt").c_str()), SIGTERM);
    else
        pane.key(key_name);
    ASSERT_TRUE(TmuxPane::eventually([&] { return pane.has_file("stty.txt"); }))
        << "no end after the key\n" << pane.screen();
    rc = read_file(dir + "/rc.txt");
    stty = read_file(dir + "/stty.txt");
    screen_after = pane.screen();
}

TEST(KeyWait, InATerminalOneKeyEndsTheRunAndRestoresTheTerminal) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    std::string rc, stty, screen;
    run_to_key_prompt_and_press("x", rc, stty, screen);
    if (HasFatalFailure()) return;
    EXPECT_EQ(rc, "rc=0\n");
    EXPECT_TRUE(setting_on(stty, "icanon")) << stty;
    EXPECT_TRUE(setting_on(stty, "echo")) << stty;
    EXPECT_TRUE(setting_on(stty, "isig")) << stty;
    // The key is read without echo: nothing appears after the prompt.
    const std::string prompt = "Press any key to exit.";
    const std::size_t at = screen.find(prompt);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(screen.find('x', at + prompt.size()), std::string::npos) << screen;
}

// Ctrl-C at the key prompt is a key like any other (the wait turns signals from the keyboard
// off), so the run ends as it would with any key; a SIGTERM there ends it by the signal. Either
// way the terminal is given back as it was.
TEST(KeyWait, CtrlCOrATermSignalAtTheKeyPromptRestoresTheTerminal) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    for (const auto &[key, status] : {std::pair<const char *, const char *>{"C-c", "rc=0\n"}, {"SIGTERM", "rc=143\n"}}) {
        SCOPED_TRACE(key);
        std::string rc, stty, screen;
        run_to_key_prompt_and_press(key, rc, stty, screen);
        if (HasFatalFailure()) return;
        EXPECT_EQ(rc, status);
        EXPECT_TRUE(setting_on(stty, "icanon")) << stty;
        EXPECT_TRUE(setting_on(stty, "echo")) << stty;
        EXPECT_TRUE(setting_on(stty, "isig")) << stty;
    }
}

// Twelve million steps (frequencies 1 and about 31623 rad/sec), with a file-size limit so
// that the run computes and formats them all but keeps nothing on disk: a history that takes
// well over a second.
const char *const long_record = "2 1 0 1 1 -0.001 1e9 0.02 0.02 0 0 1 1";

// At a terminal a long history shows its progress on one line, cleared when done; in a pipe
// there is none, only the line announcing the record's size (and the files it could not write,
// and that none was replaced).
TEST(LongRecord, ProgressAtATerminalOnly) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    const std::string dir = make_temp_dir();
    TmuxPane pane(dir, "ulimit -f 64; trap '' XFSZ\n");
    ASSERT_TRUE(pane.started()) << "tmux could not start a session";
    ASSERT_TRUE(pane.screen_shows("1=English  2=metric")) << pane.screen();
    pane.type(long_record);
    pane.key("Enter");
    ASSERT_TRUE(pane.screen_shows("the time history has 12143146 steps")) << pane.screen();
    EXPECT_TRUE(pane.screen_shows("writing the time history:")) << pane.screen();
    ASSERT_TRUE(pane.screen_shows("Press any key to exit.")) << pane.screen();
    EXPECT_EQ(pane.screen().find("writing the time history:"), std::string::npos) << pane.screen();
    pane.key("x");

    // In 40 columns the line is the figures alone, on one row, and nothing of it stays.
    TmuxPane narrow(make_temp_dir(), "ulimit -f 64; trap '' XFSZ\n", 40);
    ASSERT_TRUE(narrow.started()) << "tmux could not start a session";
    ASSERT_TRUE(narrow.screen_shows("1=English  2=metric")) << narrow.screen();
    narrow.type(long_record);
    narrow.key("Enter");
    EXPECT_TRUE(narrow.screen_shows(" writing: ")) << narrow.screen();
    ASSERT_TRUE(narrow.screen_shows("Press any key to exit.")) << narrow.screen();
    EXPECT_EQ(narrow.screen().find("writing"), std::string::npos) << narrow.screen();
    narrow.key("x");

    const RunResult piped = run_program(std::string(long_record) + "\n", "", RunSetup{{}, 64 * 1024}, 300);
    EXPECT_EQ(piped.status, 1);
    const auto err = expected::lines_of(piped.err);
    ASSERT_EQ(err.size(), 5u) << piped.err;
    EXPECT_NE(err[0].find("the time history has 12143146 steps"), std::string::npos) << err[0];
    EXPECT_NE(err[4].find(kept_line), std::string::npos) << err[4];
    EXPECT_EQ(piped.err.find('\r'), std::string::npos);
}

}  // namespace
