// The set replacement: the folder lock, the swap record, the repair of a killed run's swap, the
// stale temporaries, and the renames with their rollback.
#include "output/internal.h"
#include "output/output.h"

#include "frame/frame.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

// Names the hidden names of a swap in progress; see output.h.
static const char swap_record[] = ".pelmar.swap";

// The line that ends every failed replacement: nothing of this run is in place.
static void say_earlier_results_kept() {
    std::fprintf(stderr, "pelmar_initial: no file was replaced; the earlier results are kept\n");
}

// ---- The lock ----------------------------------------------------------------------------------

// Takes the folder lock into `lock`: true, or false after the stderr lines that say why. A run
// waits up to ten seconds for another run's swap (the tests may shorten the wait) and says
// after one that it waits.
static bool take_lock(int &lock) {
    const char *test = std::getenv("PELMAR_TEST_LOCK_WAIT_MS");
    const int wait_ms = test != nullptr ? std::atoi(test) : 10000, retry_ms = 10;
    for (int waited = 0;; waited += retry_ms) {
        const int err = sys_try_lock(lock);
        if (err == 0) return true;
        if (err != busy) {
            std::fprintf(stderr, "pelmar_initial: cannot lock the folder against other runs: %s\n", std::strerror(err));
            break;
        }
        if (waited >= wait_ms) {
            std::fprintf(stderr, "pelmar_initial: cannot replace the files: another run in this folder "
                                 "held them for %d seconds\n", wait_ms / 1000);
            break;
        }
        if (waited == 1000)
            std::fprintf(stderr, "pelmar_initial: waiting for another run in this folder to put its files in place\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(retry_ms));
    }
    say_earlier_results_kept();
    return false;
}

// ---- The swap record and its repair --------------------------------------------------------------

// "pelmar_initial swap", then a line per file with the hidden name of its new file (the rest of
// a line is left for later fields); "end" tells a whole record from one cut short by a kill,
// which moved nothing yet. A name says whose output file it stands for and nothing more, so a
// record can only name files of its own folder; no file is known by its inode number, which a
// remount or a network file system may change. The earlier files moved aside need no mention:
// once the new set is in, the sweep of stale temporaries removes them.
// Reads the record into `hidden`, `count` names: 1 whole, 0 cut short (or not a record of this
// program), -1 unreadable.
static int read_swap_record(char (&hidden)[slot_max][hidden_max], int &count) {
    std::FILE *f = std::fopen(swap_record, "rb");
    if (f == nullptr) return -1;
    char text[1024] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = '\0';
    if (std::strncmp(text, "pelmar_initial swap", 19) != 0) return 0;
    for (const char *at = std::strchr(text, '\n'); at != nullptr; at = std::strchr(at + 1, '\n')) {
        char name[hidden_max];
        if (std::sscanf(at + 1, "%63s", name) != 1) return 0;
        if (std::strcmp(name, "end") == 0) return count > 0;
        if (count == slot_max || temporary_of(name) == nullptr) return 0;
        std::memcpy(hidden[count++], name, hidden_max);
    }
    return 0;
}

// Finishes, under the lock, the swap of a run killed during it: each new file still under its
// hidden name goes in. Only a record and files this run may act on (sys_refusal); anything
// else is named and left, and the run stops there. False after one stderr line.
static bool repair_killed_swap() {
    const FileKind kind = sys_kind(swap_record);
    if (kind == kind_none) return true;
    const char *why = kind == kind_folder ? std::strerror(EISDIR) : sys_refusal(swap_record);
    char hidden[slot_max][hidden_max];
    int count = 0;
    const int whole = why == nullptr ? read_swap_record(hidden, count) : -1;
    if (why == nullptr && whole < 0) why = std::strerror(errno);
    if (why != nullptr) {
        std::fprintf(stderr, "pelmar_initial: cannot use %s: %s; it is left as it is\n", swap_record, why);
        return false;
    }
    // Cut short: the run was killed while writing it, before it moved anything.
    if (whole == 0) {
        sys_remove(swap_record);
        return true;
    }
    for (int slot = 0; slot < count; ++slot)
        if (const char *refusal = sys_refusal(hidden[slot])) {
            std::fprintf(stderr, "pelmar_initial: cannot finish the swap recorded in %s: %s: %s; it is left as it "
                                 "is\n", swap_record, hidden[slot], refusal);
            return false;
        }
    for (int slot = 0; slot < count; ++slot) {
        const char *name = temporary_of(hidden[slot]);
        if (const int err = sys_kind(hidden[slot]) == kind_file ? sys_rename(hidden[slot], name) : 0) {
            std::fprintf(stderr, "pelmar_initial: cannot finish the swap of a run killed during it: cannot "
                                 "replace %s: %s; nothing was written\n", name, std::strerror(err));
            return false;
        }
    }
    sys_remove(swap_record);
    std::fprintf(stderr, "pelmar_initial: a run in this folder was killed while it put its files in place; "
                         "its set is now complete\n");
    return true;
}

// Removes, under the lock, the hidden temporaries that killed runs left: never a live run's
// (it holds each of its own locked) and never another user's in a sticky folder.
static void remove_stale_temporaries() {
    std::error_code ec;
    for (std::filesystem::directory_iterator e(".", ec), end; !ec && e != end; e.increment(ec)) {
        const std::string name = e->path().filename().string();
        if (temporary_of(name.c_str()) != nullptr && sys_refusal(name.c_str()) == nullptr)
            sys_remove(name.c_str());
    }
}

// ---- Opening -----------------------------------------------------------------------------------

// Whether every output name can be replaced, judged without opening it (a FIFO must not see an
// end of file): true, or false after a stderr line "cannot <verb> <name>: <why>".
static bool replaceable(const char *verb) {
    for (int slot = 0; slot < slot_max; ++slot) {
        if (!slot_used(slot)) continue;
        const char *name = output_names[slot], *why = nullptr;
        switch (sys_kind(name, true)) {
        case kind_none: continue;
        case kind_folder: why = std::strerror(EISDIR); break;
        case kind_other: why = "not a regular file"; break;
        // Gone between the two looks: another run is swapping its set in (this check, before the
        // dialogue, runs without the lock), and there is then nothing here to refuse.
        case kind_file: {
            const int err = sys_may_write(name);
            why = err != 0 && err != ENOENT ? std::strerror(err) : nullptr;
            break;
        }
        }
        if (why != nullptr) {
            std::fprintf(stderr, "pelmar_initial: cannot %s %s: %s\n", verb, name, why);
            return false;
        }
    }
    return true;
}

bool open_output_files() {
    // Before the first file is created, so that none can take a standard descriptor and no
    // moment can leave a temporary behind.
    sys_open_standard_descriptors();
    catch_ending_signals();
    choose_output_set();
    for (int slot = 0; slot < slot_max; ++slot)
        if (slot_used(slot)) std::strcpy(rec.filename[slot], output_names[slot]);

    // Checked now, before the dialogue, rather than after thirteen answers for nothing.
    if (sys_folder_deleted()) {
        std::fprintf(stderr, "pelmar_initial: cannot create %s: the current folder has been deleted\n",
                     rec.filename[0]);
        return false;
    }
    if (!replaceable("create")) return false;
    int lock = -1;
    if (!take_lock(lock)) return false;
    bool ok = repair_killed_swap();
    if (ok) remove_stale_temporaries();
    // Created under the lock, so that no other run's sweep sees one before its own lock is on it.
    for (int slot = 0; slot < slot_max && ok; ++slot) {
        if (!slot_used(slot)) continue;
        if (const int err = create_temporary(slot)) {
            std::fprintf(stderr, "pelmar_initial: cannot create %s: %s\n", rec.filename[slot], std::strerror(err));
            ok = false;
        }
    }
    sys_unlock(lock);
    if (!ok) abandon_output_files();
    return ok;
}

void abandon_output_files() {
    for (int slot = 0; slot < slot_max; ++slot) {
        if (rec.pFile[slot] != nullptr) std::fclose(rec.pFile[slot]);
        rec.pFile[slot] = nullptr;
        remove_temporary(slot);
    }
}

// ---- The swap ----------------------------------------------------------------------------------

// Writes the record, new, with what the report file it replaces had (its mode above all): whoever
// may replace the results can read it and finish the swap of a run killed during it. 0 or errno.
static int write_swap_record(const std::string &text) {
    int fd = sys_create_new(swap_record);
    if (fd < 0) return errno;
    sys_give_attributes(fd, output_names[0]);
    std::FILE *f = sys_open_stream(fd);
    errno = 0;
    bool ok = f != nullptr && std::fputs(text.c_str(), f) >= 0;
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    const int err = ok ? 0 : errno != 0 ? errno : EIO;
    sys_close(fd);
    if (err != 0) sys_remove(swap_record);
    return err;
}

// Puts the complete temporaries in place of the earlier files, all or none, under the lock with
// the ending signals held. Each file the same way on every file system: the earlier file is
// renamed aside, then the new one into its name; so the earlier file stays whole until the set
// is complete, and taking a file back is the same two renames the other way. True when the set
// is in place; false after the stderr lines that say why (none when a signal stopped it: the
// signal then ends the run).
static bool swap_in() {
    // Checked again: a folder made in a file's place during the dialogue is named before
    // anything moves.
    if (!replaceable("replace")) {
        say_earlier_results_kept();
        return false;
    }
    char aside[slot_max][hidden_max];
    std::string text = "pelmar_initial swap\n";
    for (int slot = 0; slot < slot_max; ++slot) {
        if (!slot_used(slot)) continue;
        // Private until now; the bits, owner and attributes of the file it replaces from here.
        sys_give_attributes(temps[slot].fd, output_names[slot]);
        hidden_name(aside[slot], output_names[slot]);
        text.append(temps[slot].hidden).append("\n");
    }
    text += "end\n";
    int err = write_swap_record(text);
    if (err == EEXIST && sys_refusal(swap_record) == nullptr && sys_remove(swap_record) == 0)
        err = write_swap_record(text);
    if (err != 0) {
        std::fprintf(stderr, "pelmar_initial: cannot write %s: %s\n", swap_record, std::strerror(err));
        say_earlier_results_kept();
        return false;
    }
    bool moved[slot_max] = {}, in[slot_max] = {};
    int failed = -1;
    bool stopped = false;  // an ending signal came: the earlier set stays
    for (int slot = 0; slot < slot_max && failed < 0 && !stopped; ++slot) {
        if (!slot_used(slot)) continue;
        const char *name = output_names[slot];
        err = 0;
        if (sys_kind(name) != kind_none && (err = sys_rename(name, aside[slot])) == 0) moved[slot] = true;
        if (err == 0 && (err = sys_rename(temps[slot].hidden, name)) == 0) {
            in[slot] = true;
            temps[slot].state = temp_placed;
        }
        if (err != 0) failed = slot;
        stopped = sys_held_signal() != 0;
    }
    if (failed >= 0)
        std::fprintf(stderr, "pelmar_initial: cannot replace %s: %s\n", output_names[failed], std::strerror(err));
    if (failed >= 0 || stopped) {
        // All or none: the files already in place are taken back, last first.
        for (int slot = slot_max - 1; slot >= 0; --slot) {
            if (!slot_used(slot)) continue;
            const char *name = output_names[slot];
            int back = in[slot] ? sys_rename(name, temps[slot].hidden) : 0;
            if (back == 0 && in[slot]) temps[slot].state = temp_created;
            if (back == 0 && moved[slot]) back = sys_rename(aside[slot], name);
            if (back != 0) {
                // The record stays and every file it names: the next run completes the set.
                std::fprintf(stderr, "pelmar_initial: cannot put back the earlier %s: %s; the next run here "
                                     "completes the set\n", name, std::strerror(back));
                for (Temporary &t : temps) t.state = t.state == temp_created ? temp_placed : t.state;
                return false;
            }
        }
        sys_remove(swap_record);
        if (failed >= 0) say_earlier_results_kept();
        return false;
    }
    // The set is in place: the earlier files go, then the record.
    for (int slot = 0; slot < slot_max; ++slot) {
        if (!slot_used(slot)) continue;
        if (moved[slot]) sys_remove(aside[slot]);
        temps[slot].state = temp_none;
    }
    sys_remove(swap_record);
    return true;
}

// Closes the streams; false after a stderr line per file that could not be written.
static bool close_streams() {
    bool ok = true;
    for (int slot = 0; slot < slot_max; ++slot) {
        std::FILE *f = rec.pFile[slot];
        if (f == nullptr) continue;
        errno = 0;
        if (std::fflush(f) != 0 || std::ferror(f)) note_write_error(slot, errno);
        errno = 0;
        if (std::fclose(f) != 0) note_write_error(slot, errno);
        rec.pFile[slot] = nullptr;
        if (rec.write_error[slot] != 0) {
            std::fprintf(stderr, "pelmar_initial: cannot write %s: %s\n", rec.filename[slot],
                         std::strerror(rec.write_error[slot]));
            ok = false;
        }
    }
    return ok;
}

bool close_output_files() {
    // A summary nobody wrote is still a JSON document.
    if (rec.pFile[4] != nullptr && std::ftell(rec.pFile[4]) == 0) emit(rec.pFile[4], "{}\n");
    // All or none: one incomplete file keeps every earlier one. The streams close under the lock
    // (on Windows an open file is what keeps another run's sweep away from it), but a run whose
    // files are known to be incomplete takes none.
    bool ok = true;
    for (int slot = 0; slot < slot_max; ++slot) ok = ok && rec.write_error[slot] == 0;
    int lock = -1;
    if (ok && !take_lock(lock)) {
        abandon_output_files();
        return false;
    }
    if (close_streams() && ok) {
        sys_hold_signals();
        ok = swap_in();
        sys_release_signals();  // a signal held during the swap ends the run here
    } else {
        ok = false;
        say_earlier_results_kept();
    }
    sys_unlock(lock);
    abandon_output_files();
    return ok;
}
