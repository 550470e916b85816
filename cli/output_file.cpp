// cli/output_file.cpp - keeps a failed or interrupted render from leaving a half-written file.
// The sink writes to a hidden temporary file in the output's own folder (a frame sequence into a
// hidden temporary folder there, its frames named by their index alone, so that no name inside
// is longer than the name it becomes), locked while its run lives (owned_temporary.h); only a
// complete output is moved to the name asked for, and anything else is removed again. The move
// never replaces a file that appeared under the name while the render ran (unless forced); a
// forced sequence sets the frames it replaces aside and puts them back if the move fails, so
// the names hold either the old output or the whole new one. Temporaries of this user's runs
// that were killed are cleared by the next run into the folder. Every step works relative to
// the folders' descriptors, so a folder renamed or swapped for a link cannot redirect it.
// Called by render and still.
#include "cli/output_file.h"

#include "cli/commit_note.h"
#include "cli/options.h"
#include "cli/output_names.h"
#include "cli/owned_temporary.h"
#include "cli/stage_hook.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace vorbel::cli {

namespace {

// Inside a sequence's temporary folder once its commit has begun: the frames a forced commit
// replaced (named as the new frames are), beside the commit note.
constexpr char SET_ASIDE_FOLDER[] = ".replaced";
// How the sink names a frame inside the temporary folder: its index alone. The sink writes each
// frame under a name of its own first (the frame's name and seven bytes more), so the names
// of the pattern itself could pass the file system's limit in there.
constexpr char WRITTEN_FRAME_PATTERN[] = "%d.png";
constexpr char WRITTEN_FRAME_SUFFIX[] = ".png";
constexpr size_t MAX_INDEX_DIGITS = 9; // MAX_SEQUENCE_FRAMES - 1 has eight
constexpr long DEFAULT_NAME_MAX = 255; // where the file system does not say

// A sequence's commit under way: which frames are still in the temporary folder, how many the
// new sequence has, and what a killed run moved before it.
struct Commit {
    std::vector<int> frames; // indices still to move, increasing
    int count = 0;           // frames of the new sequence
    int moved_earlier = 0;   // frames 0..moved_earlier-1 were moved by a run that was killed
    std::vector<int> moved;  // frames moved by this run
    bool resumed = false;    // finishing a killed run's commit: its note is there already
    int aside = -1;          // the folder of set-aside frames, open (forced commits)
    Commit() = default;
    Commit(const Commit &) = delete;
    Commit &operator=(const Commit &) = delete;
    ~Commit()
    {
        if (aside >= 0)
            close(aside);
    }
};

void close_fd(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Lets go of the temporary's lock and of the output's folder.
void release(OutputFile *output)
{
    close_fd(&output->lock);
    close_fd(&output->folder);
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

std::string written_name(int index)
{
    return std::to_string(index) + WRITTEN_FRAME_SUFFIX;
}

// Reads a name written_name makes; false for any other.
bool parse_written_name(const char *name, int *index)
{
    const size_t length = std::strlen(name), suffix = sizeof WRITTEN_FRAME_SUFFIX - 1;
    if (length <= suffix || length - suffix > MAX_INDEX_DIGITS ||
        std::strcmp(name + length - suffix, WRITTEN_FRAME_SUFFIX) != 0)
        return false;
    const std::string digits(name, length - suffix);
    if (digits.find_first_not_of("0123456789") != std::string::npos ||
        (digits[0] == '0' && digits.size() > 1))
        return false;
    *index = std::stoi(digits);
    return *index < MAX_SEQUENCE_FRAMES;
}

// Returns the indices of the frames (regular files of ours) in the folder open at fd, in order:
// what the folder itself holds, whatever a note says.
std::vector<int> list_frames(int fd)
{
    std::vector<int> frames;
    for_each_entry(fd, [&](const char *name) {
        int index = 0;
        if (parse_written_name(name, &index) && is_own_entry(fd, name, S_IFREG))
            frames.push_back(index);
    });
    std::sort(frames.begin(), frames.end());
    return frames;
}

// Returns the indices of what a forced commit set aside in the folder open at fd: whatever was
// under a frame's name (a file of another user, a link), all of it to be put back on failure.
std::vector<int> list_set_aside(int fd)
{
    std::vector<int> frames;
    for_each_entry(fd, [&](const char *name) {
        int index = 0;
        struct stat info;
        if (parse_written_name(name, &index) &&
            fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
            frames.push_back(index);
    });
    return frames;
}

bool name_taken(int folder, const std::string &name)
{
    struct stat info;
    return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Refuses an output name (shown as shown) that is taken: a folder always, anything else (a
// dangling link too) unless forced.
int check_name_free(int folder, const std::string &name, const std::string &shown, bool force)
{
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISDIR(info.st_mode) ||
        (S_ISLNK(info.st_mode) && fstatat(folder, name.c_str(), &info, 0) == 0 &&
         S_ISDIR(info.st_mode)))
        return fail(EXIT_FAILED, shown, "is a folder");
    return force ? 0 : exists_already(shown);
}

// Refuses a name (for a sequence: its first frame's) that the folder cannot take, before any
// work is done.
int check_name_length(const OutputFile &output, const std::string &name)
{
    long name_max = fpathconf(output.folder, _PC_NAME_MAX);
    if (name_max <= 0)
        name_max = DEFAULT_NAME_MAX;
    if (name.size() <= static_cast<size_t>(name_max))
        return 0;
    const std::string what =
        output.kind == OutputKind::PNG_SEQUENCE ? "its frame names are" : "the file name is";
    return fail(EXIT_FAILED, output.path,
                what + " longer than the " + std::to_string(name_max) +
                    " bytes a name may have in that folder");
}

// Moves from (in the folder open at from_dir) to to (in to_dir); without force it fails with
// EEXIST rather than replace anything there. Where the file system has no such rename, a hard
// link does the same.
bool move_into_place(int from_dir, const std::string &from, int to_dir, const std::string &to,
                     bool force)
{
    if (force)
        return renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0;
    if (renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0)
        return false;
    unlinkat(from_dir, from.c_str(), 0);
    return true;
}

// Reports a failed move: a name taken in the meantime is "exists already".
int cannot_move(OutputFile *output, const std::string &to, int error)
{
    discard_output(output);
    return error == EEXIST ? exists_already(to) : cannot_write(*output, error);
}

// The name of frame index of a sequence in its folder, and as the user wrote the folder.
std::string frame_name(const OutputFile &output, int index)
{
    return sequence_frame_name(file_name_of(output.path), index);
}

std::string shown_frame(const OutputFile &output, int index)
{
    return beside(output.path, frame_name(output, index));
}

// Refuses the commit before anything moves when a frame still to move cannot take its name: a
// folder is there, or (without force) anything at all.
int check_frame_names(const OutputFile &output, const Commit &commit)
{
    for (const int index : commit.frames) {
        if (const int code = check_name_free(output.folder, frame_name(output, index),
                                             shown_frame(output, index), output.force))
            return code;
    }
    return 0;
}

// Opens the folder of set-aside frames of a forced commit (made first, unless a killed run
// made it) and, unless resumed, writes down what a later run needs to finish the move if this
// one is killed during it; false, with errno set, when either fails.
bool start_commit(const OutputFile &output, Commit *commit)
{
    if (output.force && mkdirat(output.lock, SET_ASIDE_FOLDER, 0700) != 0 &&
        !(commit->resumed && errno == EEXIST))
        return false;
    if (commit->aside < 0 && output.force) {
        commit->aside = open_own_entry(output.lock, SET_ASIDE_FOLDER, true);
        if (commit->aside < 0) {
            errno = ENOTDIR;
            return false;
        }
    }
    if (commit->resumed || commit->count == 0)
        return true;
    CommitNote note;
    note.replace = output.force;
    note.count = commit->count;
    note.pattern = file_name_of(output.path);
    return write_commit_note(output.lock, note);
}

// Sets aside the frames of ours that an earlier, longer sequence left past the end of the new
// one, so that a forced commit replaces it whole; they go with the temporary folder. Frames of
// other users are left where they are.
void set_aside_past_end(const OutputFile &output, const Commit &commit)
{
    const std::string pattern = file_name_of(output.path);
    for_each_entry(output.folder, [&](const char *name) {
        int index = 0;
        if (is_frame_of(pattern, name, &index) && index >= commit.count &&
            is_own_entry(output.folder, name, S_IFREG))
            renameat(output.folder, name, commit.aside, written_name(index).c_str());
    });
}

// Moves one frame to its name; a forced commit first sets aside the frame it replaces. Returns
// 0 or the errno of the move that failed.
int move_frame_in(const OutputFile &output, const Commit &commit, int index)
{
    const std::string to = frame_name(output, index);
    struct stat info;
    const bool taken = fstatat(output.folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    // A folder that appeared under the name is never replaced, nor moved.
    if (taken && S_ISDIR(info.st_mode))
        return EISDIR;
    if (output.force && taken &&
        renameat(output.folder, to.c_str(), commit.aside, written_name(index).c_str()) != 0)
        return errno;
    return move_into_place(output.lock, written_name(index), output.folder, to, false) ? 0 : errno;
}

// Moves frame index of the new sequence back into the temporary folder, if what is under its
// name is a file of ours.
void take_back_frame(const OutputFile &output, int index)
{
    const std::string name = frame_name(output, index);
    if (is_own_entry(output.folder, name, S_IFREG) && !name_taken(output.lock, written_name(index)))
        renameat(output.folder, name.c_str(), output.lock, written_name(index).c_str());
}

// Undoes a commit: the frames it (or the killed run it finishes) moved go back to the
// temporary folder, and the frames set aside return to their names. Returns false when one
// could not be put back.
bool take_back_frames(const OutputFile &output, const Commit &commit)
{
    for (int index = 0; index < commit.moved_earlier; ++index)
        take_back_frame(output, index);
    for (const int index : commit.moved)
        take_back_frame(output, index);
    if (commit.aside < 0)
        return true;
    bool restored = true;
    for (const int index : list_set_aside(commit.aside)) {
        if (!move_into_place(commit.aside, written_name(index), output.folder,
                             frame_name(output, index), false))
            restored = false;
    }
    return restored;
}

// Ends a commit that cannot go on: puts the names back as they were, then reports with report
// (which discards the temporary) or, if an old frame could not be put back, keeps it.
int abandon_commit(OutputFile *output, const Commit &commit, const std::function<int()> &report)
{
    if (take_back_frames(*output, commit))
        return report();
    const std::string kept = output->temp + "/" + SET_ASIDE_FOLDER;
    release(output);
    return fail(EXIT_FAILED, output->path,
                "cannot put the earlier frames back; they are kept in " + kept);
}

// Moves the frames still in the temporary folder to their names, or none: a failure half-way
// puts the earlier frames back as they were. The work is bounded by the frames the folder
// holds.
int commit_sequence(OutputFile *output, Commit *commit)
{
    if (const int code = check_frame_names(*output, *commit)) {
        return abandon_commit(output, *commit, [&] {
            discard_output(output);
            return code;
        });
    }
    if (!start_commit(*output, commit)) {
        const int error = errno;
        return abandon_commit(output, *commit, [&] {
            discard_output(output);
            return cannot_write(*output, error);
        });
    }
    if (output->force)
        set_aside_past_end(*output, *commit);
    for (const int index : commit->frames) {
        if (const int error = move_frame_in(*output, *commit, index)) {
            const std::string to = shown_frame(*output, index);
            return abandon_commit(output, *commit, [&] { return cannot_move(output, to, error); });
        }
        commit->moved.push_back(index);
        if (commit->moved.size() == 1)
            announce_stage("moving");
    }
    discard_output(output);
    return 0;
}

// Lets go of a killed run's temporary without touching it, with one warning line naming it.
void leave_alone(StaleTemporary *stale, const std::string &path, const std::string &why)
{
    warn(path, "left alone: " + why);
    close_fd(&stale->lock);
}

// Tells whether the frames in a killed run's folder are what its commit leaves when it is
// killed: the frames move in order, so those left are the last ones, up to the note's count.
bool matches_note(const Commit &commit, const CommitNote &note)
{
    if (commit.frames.empty())
        return true;
    return commit.frames.back() + 1 == note.count &&
           commit.frames.size() == static_cast<size_t>(note.count - commit.frames.front());
}

// Finishes the move of a sequence of this user killed during it, when its note and its folder
// agree; removes the temporary of one killed before its move, or after it had finished.
void finish_killed_move(int folder_fd, const std::string &folder, StaleTemporary *stale)
{
    const std::string path = folder + "/" + stale->name;
    CommitNote note;
    const NoteFound found = read_commit_note(stale->lock, &note);
    if (found == NoteFound::UNTRUSTED)
        return leave_alone(stale, path, "its commit note is not one this command writes");
    Commit commit;
    commit.frames = list_frames(stale->lock);
    if (found == NoteFound::NONE || commit.frames.empty())
        return remove_stale_temporary(folder_fd, stale);
    if (!matches_note(commit, note))
        return leave_alone(stale, path, "its commit note does not match the frames in it");
    // Opened before anything else happens: a commit that cannot go on puts these frames back.
    if (name_taken(stale->lock, SET_ASIDE_FOLDER)) {
        commit.aside = open_own_entry(stale->lock, SET_ASIDE_FOLDER, true);
        if (commit.aside < 0)
            return leave_alone(stale, path, "its folder of replaced frames is not one of ours");
    }
    commit.count = note.count;
    commit.moved_earlier = commit.frames.front();
    commit.resumed = true;
    OutputFile killed;
    killed.path = folder + "/" + note.pattern;
    killed.kind = OutputKind::PNG_SEQUENCE;
    killed.force = note.replace;
    killed.temp = path;
    killed.temp_name = stale->name;
    killed.folder = dup(folder_fd);
    killed.lock = stale->lock;
    stale->lock = -1;
    warn(killed.path, "finishing the move of a render that was killed during it");
    commit_sequence(&killed, &commit);
}

// Clears the temporaries that this user's runs into this folder left behind when they were
// killed. A sequence killed while its frames moved to their names is finished first (its
// frames were complete), so the names hold all of one sequence.
void clear_stale_temporaries(int folder_fd, const std::string &folder)
{
    for (StaleTemporary &stale : claim_stale_temporaries(folder_fd)) {
        if (stale.folder)
            finish_killed_move(folder_fd, folder, &stale);
        else
            remove_stale_temporary(folder_fd, &stale);
    }
}

// Returns a name that reaches the temporary open at fd however its name in the folder is
// renamed or replaced (in a folder others can write, anyone may): the process's own link to
// the descriptor, where the system shows one; else the temporary's name.
std::string descriptor_path(int fd, const std::string &name)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    struct stat linked, held;
    if (stat(path.c_str(), &linked) == 0 && fstat(fd, &held) == 0 && linked.st_dev == held.st_dev &&
        linked.st_ino == held.st_ino)
        return path;
    return name;
}

// Creates the temporary folder of a sequence (locked) and points the sink at it.
int create_sequence_temp(OutputFile *output, const std::string &folder)
{
    output->lock = create_owned_folder(output->folder, &output->temp_name);
    if (output->lock < 0)
        return cannot_write(*output, errno);
    output->temp = folder + "/" + output->temp_name;
    output->location =
        escape_percent(descriptor_path(output->lock, output->temp)) + "/" + WRITTEN_FRAME_PATTERN;
    return 0;
}

// Creates the temporary file of a single output (locked) and points the sink at it.
int create_file_temp(OutputFile *output, const std::string &folder, const std::string &name)
{
    output->lock = create_owned_file(output->folder, name, &output->temp_name);
    if (output->lock < 0)
        return cannot_write(*output, errno);
    apply_default_mode(output->lock);
    output->temp = folder + "/" + output->temp_name;
    output->location = descriptor_path(output->lock, output->temp);
    return 0;
}

// The steps of prepare_output once the output's folder is open.
int prepare_in_folder(OutputFile *output, const std::string &folder, const std::string &name)
{
    // First, so that the names checked hold no half-moved sequence of a killed run.
    clear_stale_temporaries(output->folder, folder);
    const bool sequence = output->kind == OutputKind::PNG_SEQUENCE;
    const std::string first = sequence ? sequence_frame_name(name, 0) : name;
    if (const int code = check_name_length(*output, first))
        return code;
    if (const int code =
            check_name_free(output->folder, first, beside(output->path, first), output->force))
        return code;
    const std::vector<std::string> taken =
        sequence && !output->force ? find_frames(output->path, 0, 1) : std::vector<std::string>();
    if (!taken.empty())
        return exists_already(taken.front());
    return sequence ? create_sequence_temp(output, folder) : create_file_temp(output, folder, name);
}

} // namespace

int prepare_output(OutputFile *output, bool force)
{
    std::string folder, name;
    split_path(output->path, &folder, &name);
    output->force = force;
    output->folder = open_output_folder(folder);
    if (output->folder < 0)
        return cannot_write(*output, errno);
    const int code = prepare_in_folder(output, folder, name);
    if (code != 0) {
        release(output);
        return code;
    }
    announce_stage("temporary-created");
    return 0;
}

int commit_output(OutputFile *output)
{
    if (output->kind == OutputKind::PNG_SEQUENCE) {
        Commit commit;
        commit.frames = list_frames(output->lock);
        commit.count = commit.frames.empty() ? 0 : commit.frames.back() + 1;
        return commit_sequence(output, &commit);
    }
    announce_stage("moving");
    // Another user may have renamed the temporary and put a file of theirs under its name: that
    // is never moved to the output's name.
    if (!still_names(output->folder, output->temp_name, output->lock)) {
        discard_output(output);
        return fail(EXIT_FAILED, output->path, "cannot write: its temporary file was replaced");
    }
    // A single file replaces the old one in one step: a failed move leaves it as it was.
    if (!move_into_place(output->folder, output->temp_name, output->folder,
                         file_name_of(output->path), output->force))
        return cannot_move(output, output->path, errno);
    output->temp.clear();
    output->temp_name.clear();
    release(output);
    return 0;
}

void discard_output(OutputFile *output)
{
    if (!output->temp_name.empty() && output->lock >= 0 && output->folder >= 0)
        remove_owned(output->folder, output->temp_name, output->lock,
                     output->kind == OutputKind::PNG_SEQUENCE);
    output->temp.clear();
    output->temp_name.clear();
    release(output);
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
