// The command line (options, the answers file, the output folder, the record's length) and the
// console's last check.
#include "frame/frame.h"
#include "ground/ground.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#define chdir _chdir
#define getcwd _getcwd
#define close _close
#define dup2 _dup2
#define fstat _fstat
#define open _open
#define stat _stat
#define O_RDONLY _O_RDONLY
#define S_IFMT _S_IFMT
#define S_IFDIR _S_IFDIR
#else
#include <unistd.h>
#endif

// The one description of the answers, the options, the files and the exit statuses; the
// README quotes its answer table (a test holds the two together).
static const char *const help_text =
    "Usage: pelmar_initial [OPTION]... [ANSWERS-FILE]\n"
    "   or: pelmar_initial [OPTION]... < ANSWERS-FILE\n"
    "\n"
    "Free vibration of two lumped masses coupled by springs, M x'' + C x' + K x = 0, with the\n"
    "damping given as a ratio of critical per mode. Asks for the symmetric mass and stiffness\n"
    "matrices, the damping ratios and the initial state, then prints the natural frequencies,\n"
    "mode shapes and participation factors and writes the damped response of both masses.\n"
    "The answers come from ANSWERS-FILE, or from standard input (the keyboard, a file or a pipe)\n"
    "when it is not given or is -.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir=DIR    write the four files in DIR, which must exist, instead of the\n"
    "                          current folder (which is then not touched)\n"
    "      --duration=SECONDS  a record from 0 to SECONDS inclusive instead of twelve periods of\n"
    "                          mode 1; the step stays 1/32 of the period of mode 2\n"
    "      --step=SECONDS      a time step of SECONDS instead of 1/32 of the period of mode 2\n"
    "                          (the record then ends at its duration inclusive)\n"
    "      --json              also write pelmar.json, the results for scripts, replaced with\n"
    "                          the other four\n"
    "      --ground-motion=FILE\n"
    "                          shake both masses with the ground acceleration in FILE: two numbers\n"
    "                          a line (time in seconds, acceleration), or a PEER NGA .AT2 file; the\n"
    "                          step then divides the record's interval, the record sets the duration\n"
    "      --ground-units=UNIT the unit of the record or spectrum: g, m/s2, cm/s2, in/s2 or ft/s2\n"
    "                          (never guessed: required for a two-column record; an .AT2 file states g)\n"
    "      --ground-scale=FACTOR\n"
    "                          multiply the record and the spectrum by FACTOR\n"
    "      --spectrum=FILE     peak response to the design spectrum in FILE (period in seconds and\n"
    "                          pseudo-acceleration a line), by mode, with SRSS and CQC\n"
    "      --spectrum-damping=RATIO\n"
    "                          the damping ratio the spectrum was made for (0.05 for 5 %); a mode\n"
    "                          damped otherwise is noted\n"
    "      --study=FILE        a study: one run per row of the CSV table FILE (a header of column\n"
    "                          names, the 13 answers as units m11 m12 m22 k11 k12 k22 zeta1 zeta2\n"
    "                          v1 v2 x1 x2, optional record record_units record_scale spectrum\n"
    "                          spectrum_damping duration step); no dialogue, one result line per\n"
    "                          row in study.csv (and study.jsonl with --json), no histories\n"
    "      --shard=K/N         with --study, only rows K, K+N, K+2N, ... (1 <= K <= N)\n"
    "      --study-files       with --study, also each row's own set of files in row-N/\n"
    "      --response-spectrum[=PERIODS]\n"
    "                          no model: the response spectrum of the record of --ground-motion, in\n"
    "                          spectrum.out (--spectrum reads it back); PERIODS a list (0,0.1,0.5)\n"
    "                          or FIRST:LAST:COUNT spaced in log; 200 from 0.02 to 10 s by default\n"
    "      --damping=LIST      the spectrum's damping ratios (0.02,0.05 by default; up to 8, 0 to 100)\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "The 13 answers, in order (English / metric units); a # and the rest of its line are a comment:\n"
    "   1  unit system               1 = English, 2 = metric\n"
    "   2  m11                       lbm / kg\n"
    "   3  m12 (m21 is the same)     lbm / kg\n"
    "   4  m22                       lbm / kg\n"
    "   5  k11                       lbf/in / N/m\n"
    "   6  k12 (k21 is the same)     lbf/in / N/m\n"
    "   7  k22                       lbf/in / N/m\n"
    "   8  damping ratio of mode 1   fraction of critical (0.05 = 5 %)\n"
    "   9  damping ratio of mode 2   fraction of critical\n"
    "  10  initial velocity, mass 1  in/sec / m/sec\n"
    "  11  initial velocity, mass 2  in/sec / m/sec\n"
    "  12  initial displacement, mass 1  in / m\n"
    "  13  initial displacement, mass 2  in / m\n"
    "\n"
    "Files written, replaced only when a run completes:\n"
    "  pelmar.out  report: M, K, eigenvalues, frequencies, mode shapes, checks, participation\n"
    "  disp.out    displacement time history   in / m\n"
    "  velox.out   velocity time history       in/sec / m/sec\n"
    "  accel.out   acceleration time history   G / m/sec^2\n"
    "  forces.out  with --ground-motion: the forces of the springs mass 1 to ground, between\n"
    "              the masses and mass 2 to ground, and the base shear   lbf / N\n"
    "  pelmar.json with --json: the results for scripts\n"
    "\n"
    "Exit status:\n"
    "  0  all four files hold this run's complete, finite results\n"
    "  1  the output folder, a file in it or the console could not be used or written (also:\n"
    "     the folder stayed locked by another run, or the disk is too small for the record);\n"
    "     the earlier files are kept\n"
    "  2  a wrong argument, or an answers file, record or spectrum that cannot be read;\n"
    "     nothing is asked or written\n"
    "  3  the answers were incomplete or not numbers, or the unit answer not 1 or 2;\n"
    "     nothing is written\n"
    "  4  the model is not physical (M not positive definite, K not positive semi-definite\n"
    "     or zero, an eigenvalue out of range, a record that cannot be counted, a response\n"
    "     that leaves double range), or does not fit what was asked (a --duration or --step\n"
    "     too long to count, a spectrum that does not cover a modal period); nothing is written\n";

static const char *const usage_text =
    "usage: pelmar_initial [OPTION]... [ANSWERS-FILE | - | < ANSWERS-FILE]\n"
    "Try 'pelmar_initial --help' for more information.\n";

// A usage error: what was wrong, then the forms of the command; exit status 2.
static int usage_error(const char *what, const char *arg) {
    std::fprintf(stderr, "pelmar_initial: %s '%s'\n%s", what, shown(arg).c_str(), usage_text);
    return 2;
}

// A finite number of 0 or more written in plain decimal ("30", "1.5e3", "0.05"): no sign, no
// space, no hexadecimal, no "inf" or "nan", no unit or % after it, which strtod alone would let
// through.
static bool plain_number(const char *value, double &x) {
    const bool decimal = (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '.') &&
                         value[std::strspn(value, "0123456789.eE+-")] == '\0';
    char *end = nullptr;
    x = decimal ? std::strtod(value, &end) : 0.0;
    return decimal && *end == '\0' && std::isfinite(x) && x >= 0.0;
}

// A positive number of seconds, as plain_number writes it.
static bool seconds_from(const char *value, double &seconds) { return plain_number(value, seconds) && seconds > 0.0; }

// The options, a row each; the short ones are those whose `val` is a letter of short_options.
// An option that only sets a field of the record is taken in take_option, one case each.
enum LongOnly : int { opt_duration = 256, opt_step, opt_json, opt_ground_motion, opt_ground_units, opt_ground_scale,
                      opt_spectrum, opt_spectrum_damping, opt_study, opt_shard, opt_study_files,
                      opt_response_spectrum, opt_damping };
static const char short_options[] = ":o:hV";  // the leading ':' tells a missing value apart
static const option long_options[] = {
    {"output-dir", required_argument, nullptr, 'o'},
    {"duration", required_argument, nullptr, opt_duration},
    {"step", required_argument, nullptr, opt_step},
    {"json", no_argument, nullptr, opt_json},
    {"ground-motion", required_argument, nullptr, opt_ground_motion},
    {"ground-units", required_argument, nullptr, opt_ground_units},
    {"ground-scale", required_argument, nullptr, opt_ground_scale},
    {"spectrum", required_argument, nullptr, opt_spectrum},
    {"spectrum-damping", required_argument, nullptr, opt_spectrum_damping},
    {"study", required_argument, nullptr, opt_study},
    {"shard", required_argument, nullptr, opt_shard},
    {"study-files", no_argument, nullptr, opt_study_files},
    {"response-spectrum", optional_argument, nullptr, opt_response_spectrum},
    {"damping", required_argument, nullptr, opt_damping},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Takes option `opt` with its value (nullptr for none) into the record: 0, or the exit status
// of its refusal.
static int take_option(int opt, const char *value) {
    switch (opt) {
    case opt_duration:
        if (!seconds_from(value, rec.duration))
            return usage_error("--duration needs a positive number of seconds, not", value);
        return 0;
    case opt_step:
        if (!seconds_from(value, rec.step)) return usage_error("--step needs a positive number of seconds, not", value);
        return 0;
    case opt_json: rec.json = true; return 0;
    case opt_ground_motion: rec.ground_file = value; return 0;
    case opt_spectrum: rec.spectrum_file = value; return 0;
    case opt_study: study_options.file = value; return 0;
    case opt_study_files: study_options.row_files = true; return 0;
    case opt_shard: {
        // K/N as two plain whole numbers; a shard count beyond a million is a typo, not a cluster.
        char *end = nullptr;
        const bool digits = std::isdigit(static_cast<unsigned char>(value[0])) != 0;
        const long k = digits ? std::strtol(value, &end, 10) : 0;
        const bool slash = digits && *end == '/' && std::isdigit(static_cast<unsigned char>(end[1]));
        const long n = slash ? std::strtol(end + 1, &end, 10) : 0;
        if (!slash || *end != '\0' || k < 1 || n < k || n > 1000000)
            return usage_error("--shard needs K/N, whole numbers with 1 <= K <= N, not", value);
        study_options.shard = k;
        study_options.shards = n;
        return 0;
    }
    case opt_response_spectrum:
        rec.spectrum_run = value != nullptr ? value : "";
        if (!spectrum_periods_parse(value))
            return usage_error("--response-spectrum needs increasing periods of 0 or 0.001 to 1000 sec, as a list "
                               "(0,0.1,0.5) or FIRST:LAST:COUNT (0.05:4:100), not", value);
        return 0;
    case opt_damping:
        rec.spectrum_dampings = value;
        if (!spectrum_dampings_parse(value))
            return usage_error("--damping needs up to 8 increasing damping ratios from 0 to 100 (0.02,0.05), not",
                               value);
        return 0;
    case opt_spectrum_damping:
        if (!plain_number(value, rec.spectrum_damping))
            return usage_error("--spectrum-damping needs a damping ratio of 0 or more (0.05 for 5 %), not", value);
        return 0;
    case opt_ground_units:
        if (!ground_unit_parse(value)) {
            std::fprintf(stderr, "pelmar_initial: --ground-units is one of %s, not '%s'\n%s", ground_unit_choices,
                         shown(value).c_str(), usage_text);
            return 2;
        }
        return 0;
    case opt_ground_scale: {
        char *end = nullptr;
        rec.ground_scale = std::strtod(value, &end);
        if (end == value || *end != '\0' || !std::isfinite(rec.ground_scale) || std::isspace(static_cast<unsigned char>(*value)))
            return usage_error("--ground-scale needs a finite number, not", value);
        return 0;
    }
    default: return 0;
    }
}

StudyOptions study_options;

// The table's name and folder, and the folder the run started in, noted before the run moves to
// its output folder: 0, or 2 after one line for a table that cannot be read.
static int study_folders() {
    const int fd = open(study_options.file, O_RDONLY);
    struct stat st {};
    const int err = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : (st.st_mode & S_IFMT) == S_IFDIR ? EISDIR : 0;
    if (fd >= 0) close(fd);
    char here[4096];
    if (err == 0 && getcwd(here, sizeof here) == nullptr) return usage_error("the current folder cannot be named for", study_options.file);
    if (err != 0) {
        std::fprintf(stderr, "pelmar_initial: cannot read the study '%s': %s\n", shown(study_options.file).c_str(),
                     std::strerror(err));
        return 2;
    }
    const std::string typed = study_options.file;
#ifdef _WIN32
    const bool absolute = typed.size() > 1 && (typed[1] == ':' || typed[0] == '/' || typed[0] == '\\');
    const std::size_t cut = typed.find_last_of("/\\");
#else
    const bool absolute = typed[0] == '/';
    const std::size_t cut = typed.find_last_of('/');
#endif
    study_options.start_folder = here;
    study_options.table = absolute ? typed : study_options.start_folder + "/" + typed;
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : typed.substr(0, cut);
    study_options.table_folder = absolute ? folder : study_options.start_folder + "/" + folder;
    return 0;
}

// Standard input becomes the answers file, as if it had been redirected with <.
static int read_answers_from(const char *path) {
    const int fd = open(path, O_RDONLY);
    struct stat st {};
    const int err = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : (st.st_mode & S_IFMT) == S_IFDIR ? EISDIR : 0;
    if (err == 0 && fd != 0 && dup2(fd, 0) < 0) return errno;
    if (fd > 0) close(fd);
    return err;
}

// Settings that do nothing together: a unit or scale with no record or spectrum (it would
// silently do nothing), a spectrum's damping without a spectrum. 0, or 2 after the usage error.
static int settings_refused(const char *qualifier) {
    if (qualifier != nullptr && rec.ground_file == nullptr && rec.spectrum_file == nullptr) {
        std::fprintf(stderr, "pelmar_initial: --%s applies to a record or a spectrum; give --ground-motion=FILE or "
                             "--spectrum=FILE\n%s", qualifier, usage_text);
        return 2;
    }
    if (rec.spectrum_damping >= 0.0 && rec.spectrum_file == nullptr) {
        std::fprintf(stderr, "pelmar_initial: --spectrum-damping applies to a spectrum; give --spectrum=FILE\n%s",
                     usage_text);
        return 2;
    }
    return 0;
}

// Both lengths given: the count is known now, and a record no 32-bit count holds is refused
// before anything is asked.
static int step_count_refused() {
    if (rec.step > 0.0 && rec.duration > 0.0 && !(rec.duration / rec.step < 2147483646.0)) {
        std::fprintf(stderr, "pelmar_initial: --duration=%g with --step=%g asks for %.3e steps, beyond a 32-bit "
                             "step count\n%s", rec.duration, rec.step, rec.duration / rec.step, usage_text);
        return 2;
    }
    return 0;
}

int row_option(const char *name, const char *value) {
    for (const option &o : long_options)
        if (o.name != nullptr && std::strcmp(o.name, name) == 0) return take_option(o.val, value);
    return 0;
}

int row_settings_refused(const char *qualifier) {
    if (const int refused = settings_refused(qualifier)) return refused;
    return step_count_refused();
}

// What a spectrum run cannot take, or what only a spectrum run takes: the reason, or nullptr.
// A spectrum run has no model, so an answers file, a design spectrum or a history's length would
// silently do nothing; without a record it has nothing to work on.
static const char *spectrum_run_refusal(int answers_files) {
    if (rec.spectrum_run == nullptr)
        return rec.spectrum_dampings != nullptr ? "--damping applies to --response-spectrum" : nullptr;
    if (rec.ground_file == nullptr) return "--response-spectrum needs a record: give --ground-motion=FILE";
    if (answers_files > 0) return "--response-spectrum takes no model: no answers file";
    if (rec.spectrum_file != nullptr) return "--response-spectrum makes a spectrum: it reads no --spectrum";
    if (rec.duration > 0.0 || rec.step > 0.0)
        return "--response-spectrum follows the record to its last sample: no --duration or --step";
    if (rec.spectrum_dampings == nullptr) spectrum_dampings_parse(nullptr);
    return nullptr;
}

int answer_arguments(int argc, char **argv) {
    // Every argument is judged before any acts: "--help --bogus" and "-hx" are refused, not
    // half obeyed.
    bool help = false, version = false;
    const char *folder = nullptr;
    opterr = 0;  // the refusals below say it in this program's words
    // The unit or the scale of a record or a spectrum: the first given, refused if neither comes
    // (it would silently do nothing; so is --spectrum-damping without a spectrum).
    const char *qualifier = nullptr;
    int index = -1;
    for (int opt; (opt = getopt_long(argc, argv, short_options, long_options, &index)) != -1; index = -1) {
        // The word just read: getopt_long has moved past it, except inside a group of short options.
        const char *word = argv[optind - 1];
        // An empty value ("--spectrum=", "-o ''") is named as such, not taken for a file, a
        // folder or a number called "".
        if (optarg != nullptr && optarg[0] == '\0' && (opt == 'o' || opt >= opt_duration)) {
            const std::string name = index >= 0 ? std::string("--") + long_options[index].name : "-o";
            return usage_error("option given an empty value:", name.c_str());
        }
        if (qualifier == nullptr && (opt == opt_ground_units || opt == opt_ground_scale))
            qualifier = long_options[index].name;
        switch (opt) {
        case 'h': help = true; break;
        case 'V': version = true; break;
        case 'o': folder = optarg; break;
        case ':':
            // Some getopt_long (MinGW's) answer a value given to an option that takes none here.
            return usage_error(word[1] == '-' && std::strchr(word, '=') != nullptr ? "option takes no value:"
                                                                                   : "option needs a value:", word);
        case '?': {
            // An unknown letter of a group ("-hx"); a long option given a value it does not
            // take (its letter or number in optopt); or a long name unknown or ambiguous.
            const char letter[3] = {'-', static_cast<char>(optopt), '\0'};
            if (optopt > 0 && optopt < 256 && std::strchr(short_options + 1, optopt) == nullptr)
                return usage_error("unrecognized option", letter);
            return usage_error(optopt != 0 ? "option takes no value:" : "unrecognized option", word);
        }
        default:
            if (const int refused = take_option(opt, optarg)) return refused;
        }
    }
    if (argc - optind > 1) return usage_error("one answers file at most; also given:", argv[optind + 1]);
    // A study's rows bring their own records, spectra and lengths: its settings are judged row by row.
    const bool study = study_options.file != nullptr;
    if (study && argc - optind > 0) return usage_error("a study takes its answers from its table; also given:", argv[optind]);
    if (!study && (study_options.shards > 1 || study_options.row_files)) {
        std::fprintf(stderr, "pelmar_initial: --%s applies to a study; give --study=FILE\n%s",
                     study_options.row_files ? "study-files" : "shard", usage_text);
        return 2;
    }
    study_options.qualifier = qualifier;
    if (!study) {
        if (const int refused = settings_refused(qualifier)) return refused;
    }
    if (const char *refusal = spectrum_run_refusal(argc - optind)) {
        std::fprintf(stderr, "pelmar_initial: %s\n%s", refusal, usage_text);
        return 2;
    }
    if (help) {
        std::fputs(help_text, stdout);
        return console_written() ? 0 : 1;
    }
    if (version) {
        std::printf("pelmar_initial %s\n", PELMAR_VERSION);
        return console_written() ? 0 : 1;
    }
    if (!study) {
        if (const int refused = step_count_refused()) return refused;
    }
    // The answers file is named relative to where the run started, so it is opened before the
    // run moves to its output folder; nothing is asked and nothing is written if either fails.
    const char *answers = optind < argc ? argv[optind] : nullptr;
    if (answers != nullptr && std::strcmp(answers, "-") != 0) {
        if (const int err = read_answers_from(answers)) {
            std::fprintf(stderr, "pelmar_initial: cannot read the answers file '%s': %s\n", shown(answers).c_str(),
                         std::strerror(err));
            return 2;
        }
    }
    // The same for a ground-motion record, which is read once the run has started. A study
    // opens the records and spectra itself, by name from the folders noted here.
    if (study) {
        if (const int refused = study_folders()) return refused;
    } else {
        if (rec.ground_file != nullptr) ground_motion_open();
        if (rec.spectrum_file != nullptr) spectrum_open();
    }
    // A folder that cannot be used is one with the folder that cannot be written: status 1.
    if (folder != nullptr && chdir(folder) != 0) {
        std::fprintf(stderr, "pelmar_initial: cannot use the output folder '%s': %s\n", shown(folder).c_str(),
                     std::strerror(errno));
        return 1;
    }
    return -1;
}

bool console_written() {
#ifdef SIGPIPE
    // A console that went away (`| head -1`) is a failed write, said on stderr; not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "pelmar_initial: cannot write to the console: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
}
