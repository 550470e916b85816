// cli/output_file.cpp - keeps a failed or interrupted render from leaving a half-written file.
// The sink writes to a hidden temporary file in the output's own folder (a frame sequence into a
// hidden temporary folder there), locked while its run lives (owned_temporary.h); only a
// complete output is moved to the name asked for, and anything else is removed again. The move
// never replaces a file that appeared under the name while the render ran (unless forced); a
// forced sequence sets the frames it replaces aside and puts them back if the move fails, so
// the names hold either the old output or the whole new one. Temporaries of runs that were
// killed are cleared by the next run into the folder. Called by render and still.
#include "cli/output_file.h"

#include "cli/options.h"
#include "cli/output_names.h"
#include "cli/owned_temporary.h"
#include "cli/stage_hook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace vorbel::cli {

namespace {

constexpr int MAX_SEQUENCE_FRAMES = 100000000; // a %d pattern cannot name more frames than this
// Inside a sequence's temporary folder once its commit has begun: the frames a forced commit
// replaced, and the note a later run reads to finish a commit whose run was killed.
constexpr char SET_ASIDE_FOLDER[] = ".replaced";
constexpr char COMMIT_NOTE[] = ".commit";

void release_lock(OutputFile *output)
{
    if (output->lock >= 0)
        close(output->lock);
    output->lock = -1;
}

// Gives the temporary file the permissions a newly created output would have.
void apply_default_mode(int fd)
{
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

int cannot_write(const OutputFile &output, int error)
{
    return fail(EXIT_FAILED, output.path, std::string("cannot write: ") + std::strerror(error));
}

int exists_already(const std::string &name)
{
    return fail(EXIT_FAILED, name, "exists already (use --force to overwrite it)");
}

// Refuses an output name that is taken: a folder always, anything else (a dangling link too)
// unless forced.
int check_name_free(const std::string &name, bool force)
{
    struct stat info;
    if (lstat(name.c_str(), &info) != 0)
        return 0;
    if (S_ISDIR(info.st_mode) ||
        (S_ISLNK(info.st_mode) && stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        return fail(EXIT_FAILED, name, "is a folder");
    return force ? 0 : exists_already(name);
}

bool name_taken(const std::string &name)
{
    struct stat info;
    return lstat(name.c_str(), &info) == 0;
}

// Moves a finished file to its name; without force it fails with EEXIST rather than replace
// anything there. Where the file system has no such rename, a hard link does the same.
bool move_into_place(const std::string &from, const std::string &to, bool force)
{
    if (force)
        return rename(from.c_str(), to.c_str()) == 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

// Reports a failed move: a name taken in the meantime is "exists already".
int cannot_move(OutputFile *output, const std::string &to, int error)
{
    discard_output(output);
    return error == EEXIST ? exists_already(to) : cannot_write(*output, error);
}

// Removes the frames an earlier, longer sequence left past the end of the new one.
void remove_stale_frames(const std::string &path, int count)
{
    for (const std::string &stale : find_frames(path, count, SIZE_MAX))
        unlink(stale.c_str());
}

// Where frame index of a sequence is: written, at its name, or set aside by a forced commit.
std::string frame_name(const OutputFile &output, int index)
{
    return sequence_frame_name(file_name_of(output.path), index);
}

std::string written_frame(const OutputFile &output, int index)
{
    return output.temp + "/" + frame_name(output, index);
}

std::string named_frame(const OutputFile &output, int index)
{
    return beside(output.path, frame_name(output, index));
}

std::string set_aside_frame(const OutputFile &output, int index)
{
    return output.temp + "/" + SET_ASIDE_FOLDER + "/" + frame_name(output, index);
}

int count_written_frames(const OutputFile &output)
{
    int count = 0;
    while (count < MAX_SEQUENCE_FRAMES && name_taken(written_frame(output, count)))
        ++count;
    return count;
}

// Refuses the commit before anything moves when a frame still to move cannot take its name: a
// folder is there, or (without force) anything at all.
int check_frame_names(const OutputFile &output, int count)
{
    for (int index = 0; index < count; ++index) {
        if (!name_taken(written_frame(output, index)))
            continue;
        if (const int code = check_name_free(named_frame(output, index), output.force))
            return code;
    }
    return 0;
}

// Writes down, before the first frame moves, what a later run needs to finish the move if this
// one is killed during it: whether it replaces, how many frames, and the pattern.
bool write_commit_note(const OutputFile &output, int count)
{
    FILE *note = std::fopen((output.temp + "/" + COMMIT_NOTE).c_str(), "w");
    if (!note)
        return false;
    std::fprintf(note, "%s\n%d\n%s\n", output.force ? "replace" : "keep", count,
                 file_name_of(output.path).c_str());
    return std::fclose(note) == 0;
}

// Makes the folder for the frames a forced commit replaces and writes the commit note; false,
// with errno set, when either fails.
bool start_commit(const OutputFile &output, int count)
{
    const std::string aside = output.temp + "/" + SET_ASIDE_FOLDER;
    if (output.force && mkdir(aside.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return write_commit_note(output, count);
}

// Moves one frame to its name; a forced commit first sets aside the frame it replaces. Returns
// 0 or the errno of the move that failed.
int move_frame_in(const OutputFile &output, int index)
{
    const std::string to = named_frame(output, index);
    struct stat info;
    const bool taken = lstat(to.c_str(), &info) == 0;
    // A folder that appeared under the name is never replaced, nor moved.
    if (taken && S_ISDIR(info.st_mode))
        return EISDIR;
    if (output.force && taken && rename(to.c_str(), set_aside_frame(output, index).c_str()) != 0)
        return errno;
    return move_into_place(written_frame(output, index), to, false) ? 0 : errno;
}

// Undoes a commit: the frames it moved (all that are no longer in the temporary folder) go
// back there, and the frames set aside return to their names. Returns false when one could not
// be put back.
bool take_back_frames(const OutputFile &output, int count)
{
    bool restored = true;
    for (int index = 0; index < count; ++index) {
        if (!name_taken(written_frame(output, index)))
            rename(named_frame(output, index).c_str(), written_frame(output, index).c_str());
        const std::string aside = set_aside_frame(output, index);
        if (name_taken(aside) && rename(aside.c_str(), named_frame(output, index).c_str()) != 0)
            restored = false;
    }
    return restored;
}

// Ends a commit that cannot go on: puts the names back as they were, then reports with report
// (which discards the temporary) or, if an old frame could not be put back, keeps it.
int abandon_commit(OutputFile *output, int count, const std::function<int()> &report)
{
    if (take_back_frames(*output, count))
        return report();
    return fail(EXIT_FAILED, output->path,
                "cannot put the earlier frames back; they are kept in " + output->temp + "/" +
                    SET_ASIDE_FOLDER);
}

// Moves count frames (those not moved yet, when an earlier run was killed during its commit)
// to their names, or none: a failure half-way puts the earlier frames back as they were.
int commit_sequence(OutputFile *output, int count)
{
    if (const int code = check_frame_names(*output, count)) {
        return abandon_commit(output, count, [&] {
            discard_output(output);
            return code;
        });
    }
    if (!start_commit(*output, count)) {
        const int error = errno;
        return abandon_commit(output, count,
                              [&] { return cannot_move(output, output->path, error); });
    }
    for (int index = 0; index < count; ++index) {
        if (!name_taken(written_frame(*output, index)))
            continue;
        if (const int error = move_frame_in(*output, index)) {
            const std::string to = named_frame(*output, index);
            return abandon_commit(output, count, [&] { return cannot_move(output, to, error); });
        }
        if (index == 0)
            announce_stage("moving");
    }
    if (output->force)
        remove_stale_frames(output->path, count);
    discard_output(output);
    return 0;
}

// Reads the commit note of a frames folder; false when there is none (its run was killed
// before its commit) or it makes no sense.
bool read_commit_note(const std::string &temp, bool *force, int *count, std::string *name)
{
    std::ifstream note(temp + "/" + COMMIT_NOTE);
    std::string mode, number;
    if (!std::getline(note, mode) || !std::getline(note, number) || !std::getline(note, *name))
        return false;
    *force = mode == "replace";
    *count = std::atoi(number.c_str());
    return (*force || mode == "keep") && *count > 0 && *count <= MAX_SEQUENCE_FRAMES &&
           is_frame_pattern(*name) && name->find('/') == std::string::npos;
}

// Clears the temporaries that runs into this folder left behind when they were killed. A
// sequence killed while its frames moved to their names is finished first (its frames were
// complete), so the names hold all of one sequence.
void clear_stale_temporaries(const std::string &folder)
{
    for (StaleTemporary &stale : claim_stale_temporaries(folder)) {
        bool force = false;
        int count = 0;
        std::string name;
        if (!stale.folder || !read_commit_note(stale.path, &force, &count, &name)) {
            remove_stale_temporary(&stale);
            continue;
        }
        OutputFile killed;
        killed.path = folder + "/" + name;
        killed.kind = OutputKind::PNG_SEQUENCE;
        killed.force = force;
        killed.temp = stale.path;
        killed.lock = stale.lock;
        warn(killed.path, "finishing the move of a render that was killed during it");
        commit_sequence(&killed, count);
    }
}

// Creates the temporary folder of a sequence (locked) and points the sink at it.
int create_sequence_temp(OutputFile *output, const std::string &folder, const std::string &name)
{
    std::string temp;
    output->lock = create_owned_folder(folder, &temp);
    if (output->lock < 0)
        return cannot_write(*output, errno);
    output->temp = temp;
    output->location = escape_percent(temp) + "/" + name;
    return 0;
}

// Creates the temporary file of a single output (locked) and points the sink at it.
int create_file_temp(OutputFile *output, const std::string &folder, const std::string &name)
{
    std::string temp;
    output->lock = create_owned_file(folder, name, &temp);
    if (output->lock < 0)
        return cannot_write(*output, errno);
    apply_default_mode(output->lock);
    output->temp = temp;
    output->location = temp;
    return 0;
}

} // namespace

int prepare_output(OutputFile *output, bool force)
{
    std::string folder, name;
    split_path(output->path, &folder, &name);
    output->force = force;
    // First, so that the names checked hold no half-moved sequence of a killed run.
    clear_stale_temporaries(folder);
    const bool sequence = output->kind == OutputKind::PNG_SEQUENCE;
    const std::string first =
        sequence ? beside(output->path, sequence_frame_name(name, 0)) : output->path;
    if (const int code = check_name_free(first, force))
        return code;
    const std::vector<std::string> taken =
        sequence && !force ? find_frames(output->path, 0, 1) : std::vector<std::string>();
    if (!taken.empty())
        return exists_already(taken.front());
    const int code = sequence ? create_sequence_temp(output, folder, name)
                              : create_file_temp(output, folder, name);
    if (code == 0)
        announce_stage("temporary-created");
    return code;
}

int commit_output(OutputFile *output)
{
    if (output->kind == OutputKind::PNG_SEQUENCE)
        return commit_sequence(output, count_written_frames(*output));
    announce_stage("moving");
    // A single file replaces the old one in one step: a failed move leaves it as it was.
    if (!move_into_place(output->temp, output->path, output->force))
        return cannot_move(output, output->path, errno);
    output->temp.clear();
    release_lock(output);
    return 0;
}

void discard_output(OutputFile *output)
{
    if (!output->temp.empty()) {
        if (output->kind == OutputKind::PNG_SEQUENCE)
            remove_tree(output->temp);
        else
            unlink(output->temp.c_str());
        output->temp.clear();
    }
    release_lock(output);
}

int finish_output(OutputFile *output, int result)
{
    announce_stage("run-ended");
    if (result == 0)
        return commit_output(output);
    discard_output(output);
    return result;
}

} // namespace vorbel::cli
