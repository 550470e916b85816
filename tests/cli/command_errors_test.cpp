// tests/cli/command_errors_test.cpp - every way a run can be refused or fail: one line on stderr
// naming the problem, the documented exit code, no crash, no hang, and no file left behind.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace vorbel_test;

namespace {

// One refused run: how to prepare the folder, the arguments ({} is replaced by the folder),
// the exit code and a piece of the one error line.
struct ErrorCase {
    // Becomes the last part of the test's name through the generators below, so it must be unique
    // within its list and made of letters, digits and underscores only, as GoogleTest requires.
    const char *name;
    // Called by the test body, not when the list is built, so a case touches the disk only when it
    // runs. What it creates is in the folder before the listing that the test compares against.
    std::function<void(const TempDir &)> prepare;
    // Holds what follows the program's name; the command itself is not part of it.
    std::vector<std::string> args;
    // 1 where the command line itself is refused, 2 where the run was understood but failed.
    int exit_code;
    // Matched as a substring of stderr. As the test allows a single newline, a message ending in
    // \n pins the end of the line too; one without it, such as "cannot decode: ", leaves the
    // reason after it open.
    std::string message;
};

// Only the first {} of each argument is replaced, which is enough as no argument here holds two.
// With the folder /tmp/t, "{}/a.webm" becomes "/tmp/t/a.webm", while "--size=64x64" passes through
// unchanged. A placeholder with a name in its braces would not match.
std::vector<std::string> expand(const std::vector<std::string> &args, const TempDir &dir)
{
    std::vector<std::string> out;
    // Taken by value because the replacement edits it; the case's own arguments are const and stay
    // as written.
    for (std::string arg : args) {
        const size_t at = arg.find("{}");
        if (at != std::string::npos)
            arg.replace(at, 2, dir.path());
        out.push_back(arg);
    }
    return out;
}

// The prepare step of cases that need no file, so that the test can call prepare without checking
// for an empty function.
void nothing(const TempDir &) {}

// Writes a PNG image of width x height through GStreamer.
void write_png(const std::string &path, int width, int height)
{
    // GStreamer has to be initialised before gst_parse_launch() may be called.
    init_test_gstreamer();
    // One buffer makes the source end the stream after a single frame. The caps between source and
    // encoder force the exact size, which the oversized case depends on. The sink gets a name but
    // no location, since the path is handed over separately.
    const std::string description =
        "videotestsrc num-buffers=1 ! video/x-raw,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + " ! pngenc ! filesink name=out";
    write_with_pipeline(gst_parse_launch(description.c_str(), nullptr), path);
}

// The refused backgrounds: each run fails before its output is in place, and leaves none.
std::vector<ErrorCase> background_cases()
{
    // Neither base command names an input, so the background is the only file of the user's that a
    // run can refuse. Both carry all that their command needs, such as --at for a still; otherwise
    // that omission could be the error reported.
    const std::vector<std::string> still = {"still", "--at", "1", "--size=64x64", "-o", "{}/s.png"};
    const std::vector<std::string> render = {"render",       "--duration", "1",
                                             "--size=64x64", "-o",         "{}/a.webm"};
    // Takes the arguments by value, so each call extends its own copy and the two base lists can
    // be used again for the next case.
    auto with = [](std::vector<std::string> args, const std::string &background) {
        args.insert(args.end(), {"--background", background});
        return args;
    };
    // The values miss their limits in one respect each: 20000x2 is over 16384 in width only, which
    // also keeps the picture small; #12345 is one digit short; #12g456 has the right length but a
    // g among its digits; a dim of 120 is above 100. The last three are refused as command line
    // errors, hence exit code 1, while a bad file gives 2.
    return {
        {"MissingBackground", nothing, with(still, "{}/none.png"), 2,
         "none.png: No such file or directory\n"},
        {"FolderAsBackground", [](const TempDir &d) { mkdir(d.file("pics").c_str(), 0755); },
         with(render, "{}/pics"), 2, "pics: not an image file\n"},
        {"TextAsBackground",
         [](const TempDir &d) { write_file(d.file("notes.png"), "not a picture at all\n"); },
         with(render, "{}/notes.png"), 2, "notes.png: not an image GStreamer decodes ("},
        {"EmptyBackground", [](const TempDir &d) { write_file(d.file("empty.jpg"), ""); },
         with(still, "{}/empty.jpg"), 2, "empty.jpg: not an image (empty file)\n"},
        {"SoundAsBackground",
         [](const TempDir &d) { write_wav(d.file("tone.wav"), 0.2, 8000, 100.0); },
         with(still, "{}/tone.wav"), 2, "tone.wav: not an image\n"},
        {"OversizedBackground", [](const TempDir &d) { write_png(d.file("wide.png"), 20000, 2); },
         with(render, "{}/wide.png"), 2,
         "wide.png: the image is 20000x2, larger than 16384 on a side\n"},
        {"ShortColour", nothing, with(still, "#12345"), 1,
         "--background #12345: expected an image file, a colour #RRGGBB or cover\n"},
        {"BadColourDigit", nothing, with(render, "#12g456"), 1,
         "--background #12g456: expected an image file, a colour #RRGGBB or cover\n"},
        {"BadDim",
         nothing,
         {"still", "--background-dim", "120", "-o", "{}/s.png"},
         1,
         "--background-dim 120: expected a dim in percent 0..100\n"},
    };
}

// The cases mix both kinds of failure, and the exit code tells them apart. Each should be wrong in
// one way only, or another check may answer first with a different message.
std::vector<ErrorCase> error_cases()
{
    // Well inside the accepted 16..8192 for a side, so the size is never what gets refused, and
    // there is little to draw should a run get further than expected.
    const std::string small = "--size=64x64";
    // Limits are crossed by plain values: 8x8 is under the 16 a side needs, 1:75 has more than 59
    // seconds, and 0 is below the lowest frame rate of 1. A start of 0:05 lies past a file of 1.0
    // s, reported as 0:01, and 40 s past the demo's 30 s, reported as 0:40 and 0:30.
    return {
        {"MissingInput",
         nothing,
         {"render", "{}/none.flac", "-o", "{}/a.webm"},
         2,
         "none.flac: No such file or directory\n"},
        // A folder's audio files are the inputs; one without any is refused.
        {"FolderWithoutSongs",
         [](const TempDir &d) { mkdir(d.file("music").c_str(), 0755); },
         {"render", "{}/music", "-o", "{}/a.webm"},
         2,
         "music: holds no audio file\n"},
        {"EmptyInput",
         [](const TempDir &d) { write_file(d.file("empty.ogg"), ""); },
         {"still", "{}/empty.ogg", "--at", "1", "-o", "{}/s.png"},
         2,
         "empty.ogg: is empty\n"},
        // Opening a named pipe waits for a writer: each command refuses it without waiting.
        {"FifoAsRenderInput",
         [](const TempDir &d) { mkfifo(d.file("f.wav").c_str(), 0644); },
         {"render", "{}/f.wav", "-o", "{}/x.webm"},
         2,
         "f.wav: is a named pipe, not an audio file\n"},
        {"FifoAsStillInput",
         [](const TempDir &d) { mkfifo(d.file("f.wav").c_str(), 0644); },
         {"still", "{}/f.wav", "--at", "1", "-o", "{}/x.png"},
         2,
         "f.wav: is a named pipe, not an audio file\n"},
        {"FifoAsPlayInput",
         [](const TempDir &d) { mkfifo(d.file("f.wav").c_str(), 0644); },
         {"play", "{}/f.wav"},
         2,
         "f.wav: is a named pipe, not an audio file\n"},
        {"DeviceAsInput",
         nothing,
         {"render", "/dev/zero", "-o", "{}/x.webm"},
         2,
         "vorbel: /dev/zero: is a character device, not an audio file\n"},
        {"EmptyInputName",
         nothing,
         {"play", ""},
         1,
         "vorbel: \"\": an empty name is no input (give a file or a URI)\n"},
        // Nothing listens on the discard port: the connection is refused at once.
        {"UnreachableNetworkInput",
         nothing,
         {"render", "http://127.0.0.1:9/song.ogg", small, "-o", "{}/a.webm"},
         2,
         "vorbel: http://127.0.0.1:9/song.ogg: cannot read: "},
        {"UndecodableInput",
         [](const TempDir &d) { write_file(d.file("noise.mp3"), std::string(4096, '\x5a')); },
         {"render", "{}/noise.mp3", small, "-o", "{}/a.webm"},
         2,
         "noise.mp3: cannot decode: "},
        {"TextAsInput",
         [](const TempDir &d) { write_file(d.file("notes.txt"), "a shopping list\n"); },
         {"render", "{}/notes.txt", small, "-o", "{}/a.webm"},
         2,
         "notes.txt: cannot decode: "},
        {"PictureAsInput",
         [](const TempDir &d) {
             // A picture has a stream, but no sound.
             init_test_gstreamer();
             const std::string launch =
                 "videotestsrc num-buffers=1 ! video/x-raw,width=32,height=32"
                 " ! pngenc ! filesink location=" +
                 d.file("pic.png");
             GstElement *p = gst_parse_launch(launch.c_str(), nullptr);
             // The change to PLAYING goes on in the background, so the wait on the bus below is
             // what lets the picture be written out before the command under test opens it. An
             // error ends that wait as well, and ten seconds is the most it takes.
             gst_element_set_state(p, GST_STATE_PLAYING);
             GstMessage *m = gst_bus_timed_pop_filtered(
                 gst_element_get_bus(p), 10 * GST_SECOND,
                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
             // Null when the wait ran out with neither message.
             if (m)
                 gst_message_unref(m);
             // An element must be back in the NULL state before its last reference goes; this also
             // stops the streaming threads and closes the file.
             gst_element_set_state(p, GST_STATE_NULL);
             gst_object_unref(p);
         },
         {"render", "{}/pic.png", small, "-o", "{}/a.webm"},
         2,
         "pic.png: cannot decode: no audio stream"},
        {"StartPastTheEndOfAFile",
         [](const TempDir &d) { write_wav(d.file("short.wav"), 1.0, 22050, 200.0); },
         {"render", "{}/short.wav", "--start", "0:05", small, "-o", "{}/a.webm"},
         2,
         "short.wav: --start 0:05 is past the end (0:01)\n"},
        {"StartPastTheEndOfTheDemo",
         nothing,
         {"render", "--start", "40", "-o", "{}/a.webm"},
         2,
         "demo: --start 0:40 is past the end (0:30)\n"},
        {"OutputFolderMissing",
         nothing,
         {"render", small, "-o", "{}/no/such/a.webm"},
         2,
         "a.webm: cannot write: No such file or directory\n"},
        {"OutputUnderAFile",
         [](const TempDir &d) { write_file(d.file("plain"), "x"); },
         {"still", "--at", "1", "-o", "{}/plain/s.png"},
         2,
         "s.png: cannot write: Not a directory\n"},
        {"OutputIsAFolder",
         [](const TempDir &d) { mkdir(d.file("v.webm").c_str(), 0755); },
         {"render", "-o", "{}/v.webm", "--force"},
         2,
         "v.webm: is a folder\n"},
        {"BadSize",
         nothing,
         {"render", "--size", "640by480", "-o", "{}/a.webm"},
         1,
         "vorbel: --size 640by480: expected WIDTHxHEIGHT, each side 16..8192, or 720p, 1080p, "
         "1440p, 4k, square, vertical\n"},
        {"TinySize", nothing, {"render", "--size=8x8", "-o", "{}/a.webm"}, 1, "--size 8x8: "},
        {"BadFps",
         nothing,
         {"render", "--fps", "0", "-o", "{}/a.webm"},
         1,
         "vorbel: --fps 0: expected a whole frame rate 1..240\n"},
        {"BadStart",
         nothing,
         {"render", "--start", "1:75", "-o", "{}/a.webm"},
         1,
         "vorbel: --start 1:75: expected a time as seconds (90, 1.5) or m:ss (1:30)\n"},
        {"NegativeDuration",
         nothing,
         {"render", "--duration", "-2", "-o", "{}/a.webm"},
         1,
         "--duration -2: expected a time"},
        {"BadStillTime", nothing, {"still", "--at", "soon", "-o", "{}/s.png"}, 1, "--at soon: "},
        {"StillWithoutTime",
         nothing,
         {"still", "-o", "{}/s.png"},
         1,
         "vorbel: still: needs --at T, the time of the frame\n"},
        {"StillAsWebm",
         nothing,
         {"still", "--at", "1", "-o", "{}/s.webm"},
         1,
         "s.webm: a still is written as .png\n"},
        {"RenderWithoutOutput", nothing, {"render"}, 1, "vorbel: render: needs -o OUT"},
        {"UnknownOutputType",
         nothing,
         {"render", "-o", "{}/a.avi"},
         1,
         "a.avi: unknown output type"},
        {"UnknownOption",
         nothing,
         {"play", "--colour", "red"},
         1,
         "vorbel: --colour: unknown option (see vorbel --help)\n"},
        {"OptionOfAnotherCommand",
         nothing,
         {"live", "--at", "3"},
         1,
         "vorbel: --at: not an option of vorbel live\n"},
        {"UnknownCommand", nothing, {"dance"}, 1, "vorbel: dance: unknown command"},
        // Two inputs need a placeholder in -o, or they would make one output.
        {"TwoInputsOneOutput",
         nothing,
         {"render", "a.flac", "b.flac", "-o", "{}/a.webm"},
         1,
         "vorbel: b.flac: would make "},
        {"DemoAndAFile",
         nothing,
         {"play", "--demo", "a.flac"},
         1,
         "vorbel: --demo: cannot be combined with an input file\n"},
        // Control characters in a name or value are written out: the error stays one line and
        // cannot move the terminal's cursor.
        {"NewlineInAValue",
         nothing,
         {"config", "set", "Blocky", "of\nf"},
         1,
         "vorbel: of\\nf: expected on or off"},
        {"ControlCharactersInAName",
         nothing,
         {"render", "{}/a\t\x1b[2J\x7f.flac", "-o", "{}/a.webm"},
         2,
         "/a\\t\\x1b[2J\\x7f.flac: No such file or directory\n"},
    };
}

// Names a case in the test report by its name instead of its bytes.
void PrintTo(const ErrorCase &c, std::ostream *out)
{
    *out << c.name;
}

// Keeps no state of its own: the parameter is the whole case, and both lists below run through the
// same test body.
class CommandErrors : public ::testing::TestWithParam<ErrorCase> {};

} // namespace

// The order matters: prepare fills the folder, the listing is taken, the command runs, and the
// folder is listed again. Each case has its own folder, so cases cannot affect each other or
// depend on their order.
TEST_P(CommandErrors, FailWithOneLineAndTheirExitCode)
{
    const ErrorCase &c = GetParam();
    TempDir dir;
    c.prepare(dir);
    // Taken after prepare, so the files of the case count as already there and only what the
    // command adds or removes makes a difference.
    const std::vector<std::string> before = dir.entries();
    const RunResult run = run_vorbel(expand(c.args, dir), dir);
    // Catches a command that waits for ever, as one opening a named pipe without a writer would.
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // One line, starting with the program's name.
    EXPECT_EQ(run.err.rfind("vorbel: ", 0), 0u) << run.err;
    // Together with the prefix check this rules out extra warnings as well as raw control
    // characters: were "of\nf" echoed unescaped, its own newline would make the count 2.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Nothing new in the folder: no output, no temporary file.
    EXPECT_EQ(dir.entries(), before);
}

// The prefix, suite, test and case names are joined, as in
// Cases/CommandErrors.FailWithOneLineAndTheirExitCode/MissingInput, which can be given to
// --gtest_filter. Without the name generator the cases would be numbered, and the numbers would
// shift whenever a case is inserted.
INSTANTIATE_TEST_SUITE_P(Cases, CommandErrors, ::testing::ValuesIn(error_cases()),
                         [](const ::testing::TestParamInfo<ErrorCase> &info) {
                             return std::string(info.param.name);
                         });
// A second instantiation of the same suite needs a prefix of its own.
INSTANTIATE_TEST_SUITE_P(Backgrounds, CommandErrors, ::testing::ValuesIn(background_cases()),
                         [](const ::testing::TestParamInfo<ErrorCase> &info) {
                             return std::string(info.param.name);
                         });

namespace {

// Runs the built command with args; as root, as the user nobody (setpriv), since root reads
// every file. Sets *skip instead when that cannot be done here.
RunResult run_unprivileged(const TempDir &dir, const std::vector<std::string> &args,
                           std::string *skip)
{
    // Built as the plain command first; only the root branch puts setpriv in front of it, so other
    // users run it directly.
    std::vector<std::string> argv = {vorbel_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = vorbel_environment(dir);
    // Permission bits do not stop root, so a file of mode 0 would open and the refusal under test
    // would not happen.
    if (geteuid() == 0) {
        // The shell's own lookup is used, with its output discarded; a non-zero status means
        // setpriv is not on the PATH.
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
            *skip = "running as root without setpriv: every file is readable";
            return {};
        }
        // The folder was made by root, and nobody must be able to enter it and create files there,
        // among them the plugin registry below.
        chmod(dir.path().c_str(), 0777);
        // 65534 is the usual number of nobody and its group on Linux. The supplementary groups are
        // dropped too, since root's groups could still grant access.
        const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                                    "--clear-groups"};
        // A trial run with --version, which needs no input. It fails when nobody cannot reach or
        // execute the program, for example in a build folder below a closed home folder. That says
        // nothing about the error handling, so the caller skips instead of failing.
        std::vector<std::string> probe = as_nobody;
        probe.insert(probe.end(), {vorbel_program(), "--version"});
        if (run_program(probe, env, dir.path()).exit_code != 0) {
            *skip = "the user nobody cannot run the built command from here";
            return {};
        }
        // Goes in front of the program, as setpriv changes its ids and then executes the rest:
        // setpriv --reuid=65534 --regid=65534 --clear-groups vorbel render and so on.
        argv.insert(argv.begin(), as_nobody.begin(), as_nobody.end());
        // nobody cannot write the shared plugin registry; it gets one of its own.
        env.push_back("GST_REGISTRY_1_0=" + dir.file("registry.bin"));
    }
    return run_program(argv, env, dir.path());
}

} // namespace

// The file is a valid WAV that would play if it could be opened, so the missing permission is the
// only reason to refuse it.
TEST(CommandErrorsAsUser, UnreadableInput)
{
    TempDir dir;
    write_wav(dir.file("locked.wav"), 0.5, 8000, 100.0);
    // Has to follow the writing, since the mode would keep an ordinary user from opening the file
    // to fill it.
    chmod(dir.file("locked.wav").c_str(), 0);
    std::string skip;
    const RunResult run =
        run_unprivileged(dir, {"render", dir.file("locked.wav"), "-o", dir.file("a.webm")}, &skip);
    // Must come before the result is looked at: when skip is set, the run is just an empty
    // RunResult and no command was tested.
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(run.exit_code, 2) << run.err;
    // Compares all of stderr, not a piece of it, so a further line or a different reason would
    // show.
    EXPECT_EQ(run.err, "vorbel: " + dir.file("locked.wav") + ": Permission denied\n");
    EXPECT_FALSE(file_exists(dir.file("a.webm")));
}

// Same approach for the background, which is opened as a picture and not as the song. 32x32 is an
// acceptable image, leaving the permission as the one obstacle.
TEST(CommandErrorsAsUser, UnreadableBackground)
{
    TempDir dir;
    write_png(dir.file("locked.png"), 32, 32);
    chmod(dir.file("locked.png").c_str(), 0);
    std::string skip;
    const RunResult run = run_unprivileged(dir,
                                           {"still", "--at", "1", "--size=64x64", "--background",
                                            dir.file("locked.png"), "-o", dir.file("s.png")},
                                           &skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.err, "vorbel: " + dir.file("locked.png") + ": Permission denied\n");
    EXPECT_FALSE(file_exists(dir.file("s.png")));
}

// A copy of the command away from the build folder finds no vorbelvis plugin.
TEST(CommandErrorsPlugins, MissingVisualiserPlugin)
{
    TempDir dir;
    const std::string copy = dir.file("vorbel");
    write_file(copy, read_file(vorbel_program()));
    // Copying through read_file and write_file carries over the bytes but not the mode, so the
    // copy has to be made executable.
    chmod(copy.c_str(), 0755);
    // The last argument runs the copy in place of the built command; the empty braces before it
    // add nothing to the environment.
    const RunResult run =
        run_vorbel({"render", "--size=64x64", "-o", dir.file("a.webm")}, dir, {}, copy);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("vorbel: vorbelvis: GStreamer element missing (install the vorbel "
                           "plugin"),
              std::string::npos)
        << run.err;
    // The copy itself is all that may remain, which excludes both the output and any temporary
    // file beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"vorbel"});
}

// The plugin beside a copied command, but no vorbel.svp beside the plugin: the element's error.
TEST(CommandErrorsPlugins, MissingModuleFile)
{
    TempDir dir;
    // The build folder is all before the last slash of the program's path: /b/vorbel gives /b.
    const std::string build = vorbel_program().substr(0, vorbel_program().rfind('/'));
    for (const char *name : {"vorbel", "libgstvorbel.so"}) {
        write_file(dir.file(name), read_file(build + "/" + name));
        chmod(dir.file(name).c_str(), 0755);
    }
    const RunResult run = run_vorbel({"render", "--size=64x64", "-o", dir.file("a.webm")}, dir, {},
                                     dir.file("vorbel"));
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err.rfind("vorbel: vorbelvis: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("vorbel.svp"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Vectors compare element by element, so the expected names stand in alphabetical order;
    // vorbel.svp is absent as it was deliberately not copied.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"libgstvorbel.so", "vorbel"}));
}

// A vorbel.svp cut short beside the plugin, as a half-copied install leaves it: the element
// refuses it with its error, where loading it would crash the command with SIGBUS, and the
// render leaves no temporary file behind.
TEST(CommandErrorsPlugins, CutShortModuleFile)
{
    TempDir dir;
    const std::string build = vorbel_program().substr(0, vorbel_program().rfind('/'));
    for (const char *name : {"vorbel", "libgstvorbel.so"}) {
        write_file(dir.file(name), read_file(build + "/" + name));
        chmod(dir.file(name).c_str(), 0755);
    }
    // Keeps the first 30000 bytes. The module must be longer than that for the case to mean
    // anything, since substr would otherwise return it whole.
    write_file(dir.file("vorbel.svp"), read_file(build + "/vorbel.svp").substr(0, 30000));
    // A WebM file, an MP4 file and a numbered series of pictures are each tried, as the failure
    // has to clean up for every kind of output.
    for (const char *output : {"a.webm", "a.mp4", "f-%03d.png"}) {
        SCOPED_TRACE(output);
        const RunResult run = run_vorbel({"render", "--size=64x64", "-o", dir.file(output)}, dir,
                                         {}, dir.file("vorbel"));
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err.rfind("vorbel: vorbelvis: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("vorbel.svp"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Checked within the loop, as all three runs share the folder: a leftover is then reported
        // for the output that caused it.
        EXPECT_EQ(dir.entries(),
                  (std::vector<std::string>{"libgstvorbel.so", "vorbel", "vorbel.svp"}));
    }
}

// With GStreamer's own plugins hidden except the core ones, the encoder is what is missing.
TEST(CommandErrorsPlugins, MissingEncoderPlugin)
{
    TempDir dir;
    init_test_gstreamer();
    // Asks the registry where the core plugin was loaded from, so the test need not know the
    // system's plugin folder. The plugin comes back with a reference that the caller has to
    // release.
    GstPlugin *core = gst_registry_find_plugin(gst_registry_get(), "coreelements");
    ASSERT_NE(core, nullptr);
    // The file name belongs to the plugin, so it is copied into a string before the plugin is
    // released.
    const std::string core_file = gst_plugin_get_filename(core);
    gst_object_unref(core);
    // A plugin folder holding only the core elements and the app and raw-audio plugins.
    const std::string folder = core_file.substr(0, core_file.rfind('/'));
    const std::string plugins = dir.file("plugins");
    mkdir(plugins.c_str(), 0755);
    // Links suffice, as the loader follows them to the installed libraries. None of these five
    // brings a video encoder; adding one that does would defeat the test.
    for (const char *name : {"libgstcoreelements.so", "libgstapp.so", "libgstaudioconvert.so",
                             "libgstaudioresample.so", "libgstvideoconvertscale.so"})
        symlink((folder + "/" + name).c_str(), (plugins + "/" + name).c_str());
    // The system path is replaced by the folder of links and the additional paths are emptied, so
    // no other folder can supply an encoder. The private registry matters as well: a shared one
    // would describe plugins from other paths and be rewritten for this odd set.
    const RunResult run =
        run_vorbel({"render", "--size=64x64", "-o", dir.file("a.webm")}, dir,
                   {"GST_PLUGIN_SYSTEM_PATH_1_0=" + plugins, "GST_PLUGIN_PATH_1_0=",
                    "GST_PLUGIN_PATH=", "GST_REGISTRY_1_0=" + dir.file("registry.bin")});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("no video encoder installed (install gstreamer1.0-plugins-good for "
                           "vp8enc)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(file_exists(dir.file("a.webm")));
}

// Text the user asked for that cannot be written (a full disk, a closed standard output) is a
// failed run: one line, exit 2, even where everything else went well.
TEST(CommandOutput, ReportsAFailedWriteToStandardOutput)
{
    // Describes one command whose text cannot be written, with the system's wording for the
    // reason.
    struct Case {
        std::vector<std::string> args;
        const char *redirect; // applied to standard output by the shell
        const char *reason;
    };
    // On Linux every write to /dev/full fails as if the disk were full, and >&- closes the
    // descriptor, so writing to it is a bad descriptor. "config set" is among the cases because it
    // also reports on standard output.
    const Case cases[] = {
        {{"--help"}, ">/dev/full", "No space left on device"},
        {{"--version"}, ">/dev/full", "No space left on device"},
        {{"config"}, ">/dev/full", "No space left on device"},
        {{"config", "set", "Seasick", "on"}, ">/dev/full", "No space left on device"},
        {{"config"}, ">&-", "Bad file descriptor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.redirect);
        TempDir dir;
        // With sh -c, the first argument after the script becomes $0 and the others $@, so the
        // path and arguments need no quoting of their own. The script amounts to: exec vorbel
        // config set Seasick on >/dev/full. Because of exec the command takes the shell's place,
        // and its exit code and stderr arrive unaltered.
        std::vector<std::string> argv = {
            "sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect, vorbel_program()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult run = run_program(argv, vorbel_environment(dir), dir.path());
        EXPECT_EQ(run.exit_code, 2) << run.err;
        // Equality with the whole of stderr also shows that the failure is reported once, not for
        // each piece of text that could not be written.
        EXPECT_EQ(run.err,
                  std::string("vorbel: standard output: cannot write: ") + c.reason + "\n");
    }
}

// Help that was asked for is a success on standard output; the same command without arguments is
// an error with its usage on stderr. Scripts can tell the two apart by exit code and stream.
TEST(CommandHelp, ListsEveryCommandAndTheExitCodes)
{
    TempDir dir;
    const RunResult run = run_vorbel({"--help"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    // These are fragments of the help text, so rewording a synopsis or an exit code's description
    // there means changing them here too.
    for (const char *text :
         {"play [FILE|URI]", "render [FILE] -o OUT", "still [FILE] --at T", "live [--device NAME]",
          "config set KEY VALUE", "exit codes:", "1  bad command line", "2  the run failed"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(run.out.find(text), std::string::npos);
    }
    const RunResult bare = run_vorbel({}, dir);
    EXPECT_EQ(bare.exit_code, 1);
    EXPECT_NE(bare.err.find("usage: vorbel"), std::string::npos);
}
