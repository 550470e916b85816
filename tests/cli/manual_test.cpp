// tests/cli/manual_test.cpp - the usage text, the man page and the parser name the same options.
// --help and vorbel(1) are both made from cli/help.txt, the parser has its own table: an option
// added to one and not the other, given to other commands in one than in the other, with values
// the parser refuses, or a man page that roff reads with warnings, fails here.
#include "cli/options.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace vorbel_test;

namespace {

// Returns the lines of text.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Adds every "-x" or "--name" at the start of a ", "-separated alternative in term.
void add_option_names(const std::string &term, std::set<std::string> *names)
{
    for (size_t start = 0; start < term.size();) {
        size_t end = start;
        while (end < term.size() && (term[end] == '-' || std::isalnum(uint8_t(term[end]))))
            ++end;
        if (end > start && term[start] == '-')
            names->insert(term.substr(start, end - start));
        const size_t next = term.find(", ", end);
        start = next == std::string::npos ? term.size() : next + 2;
    }
}

// The terms of the entries of one section of the --help text: the text before two blanks on the
// lines indented by exactly two.
std::vector<std::string> help_terms(const std::string &help, const std::string &section)
{
    std::vector<std::string> terms;
    bool inside = false;
    for (const std::string &line : lines_of(help)) {
        if (!line.empty() && line[0] != ' ')
            inside = line == section + ":";
        else if (inside && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            terms.push_back(line.substr(2, line.find("  ", 2) - 2));
    }
    return terms;
}

// One entry of a section of the --help text: its term and its text, lines joined by blanks (the
// text starts on the next line when the term fills its column).
struct HelpEntry {
    std::string term;
    std::string text;
};

std::vector<HelpEntry> help_entries(const std::string &help, const std::string &section)
{
    std::vector<HelpEntry> entries;
    bool inside = false;
    for (const std::string &line : lines_of(help)) {
        const size_t text_start = line.find_first_not_of(' ');
        if (!line.empty() && line[0] != ' ') {
            inside = line == section + ":";
        } else if (inside && text_start == 2) {
            const size_t gap = line.find("  ", 2);
            const size_t text = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
            entries.push_back(
                {line.substr(2, gap - 2), text == std::string::npos ? "" : line.substr(text)});
        } else if (inside && text_start != std::string::npos && !entries.empty()) {
            std::string &text = entries.back().text;
            text += (text.empty() ? "" : " ") + line.substr(text_start);
        }
    }
    return entries;
}

// Returns the commands an option's text starts with ("play, render: ..." gives "play render"),
// every command for "every command: ", and "" for none.
std::string commands_named(const std::string &text, const std::vector<std::string> &commands)
{
    const size_t colon = text.find(": ");
    if (colon == std::string::npos)
        return "";
    const std::string prefix = text.substr(0, colon);
    std::string named;
    for (const std::string &command : commands) {
        const bool listed = prefix == "every command" ||
                            (", " + prefix + ", ").find(", " + command + ", ") != std::string::npos;
        if (listed)
            named += (named.empty() ? "" : " ") + command;
    }
    return named;
}

// Runs the parser over "vorbel" + args, as the command would.
bool parses(std::vector<std::string> args)
{
    args.insert(args.begin(), "vorbel");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    vorbel::cli::Options options;
    return vorbel::cli::parse_command_line(static_cast<int>(argv.size()), argv.data(), &options);
}

// Removes roff's font changes and escapes from one line: "\fB\-o\fR" reads "-o".
std::string plain_roff(const std::string &line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
        } else if (line[i + 1] == 'f') {
            i += 2;
        } else if (line[i + 1] == '&') {
            ++i;
        } else {
            out += line[i + 1] == 'e' ? '\\' : line[i + 1];
            ++i;
        }
    }
    return out;
}

// The terms of one .SH section of the man page: the line after each .TP.
std::vector<std::string> man_terms(const std::string &page, const std::string &section)
{
    std::vector<std::string> terms;
    const std::vector<std::string> lines = lines_of(page);
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH", 0) == 0)
            inside = lines[i] == ".SH " + section;
        else if (inside && lines[i] == ".TP" && i + 1 < lines.size())
            terms.push_back(plain_roff(lines[i + 1]));
    }
    return terms;
}

std::set<std::string> option_set(const std::vector<std::string> &terms)
{
    std::set<std::string> names;
    for (const std::string &term : terms)
        add_option_names(term, &names);
    return names;
}

std::string joined(const std::set<std::string> &names)
{
    std::string out;
    for (const std::string &name : names)
        out += name + " ";
    return out;
}

class Manual : public ::testing::Test {
protected:
    void SetUp() override
    {
        const RunResult help = run_vorbel({"--help"}, dir);
        ASSERT_EQ(help.exit_code, 0) << help.err;
        help_text = help.out;
        man_page = read_file(VORBEL_MAN_PAGE);
        ASSERT_FALSE(man_page.empty()) << "no man page at " << VORBEL_MAN_PAGE;
    }

    TempDir dir;
    std::string help_text;
    std::string man_page;
};

} // namespace

TEST_F(Manual, HelpManPageAndParserNameTheSameOptions)
{
    const std::set<std::string> in_help = option_set(help_terms(help_text, "options"));
    const std::set<std::string> in_man = option_set(man_terms(man_page, "OPTIONS"));
    std::set<std::string> in_parser = {"-h", "--help", "--version"};
    for (const std::string &name : vorbel::cli::option_names())
        in_parser.insert(name);
    // Enough to show the lists were read at all, whatever options come and go.
    EXPECT_GT(in_help.size(), 10u) << joined(in_help);
    EXPECT_EQ(joined(in_man), joined(in_help));
    EXPECT_EQ(joined(in_parser), joined(in_help));
}

// Each command the text names runs as that command: a bad option is refused as an option of
// it, not as an unknown command, and the man page lists the same commands.
TEST_F(Manual, EveryCommandNamedIsACommand)
{
    const std::vector<std::string> terms = help_terms(help_text, "commands");
    ASSERT_FALSE(terms.empty());
    EXPECT_EQ(man_terms(man_page, "COMMANDS"), terms);
    for (const std::string &term : terms) {
        const std::string command = term.substr(0, term.find(' '));
        SCOPED_TRACE(command);
        const RunResult run = run_vorbel({command, "--no-such-option"}, dir);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "vorbel: --no-such-option: unknown option (see vorbel --help)\n");
    }
}

// Each option's text names the commands that take it, in the order of the commands section, and
// they are the ones the parser lets use it; only --help and --version belong to none.
TEST_F(Manual, EachOptionNamesTheCommandsThatTakeIt)
{
    std::vector<std::string> commands;
    for (const std::string &term : help_terms(help_text, "commands"))
        commands.push_back(term.substr(0, term.find(' ')));
    std::vector<std::string> ordered;
    for (const std::string &command : commands) {
        if (std::find(ordered.begin(), ordered.end(), command) == ordered.end())
            ordered.push_back(command);
    }
    const std::vector<HelpEntry> entries = help_entries(help_text, "options");
    ASSERT_GT(entries.size(), 10u);
    for (const HelpEntry &entry : entries) {
        SCOPED_TRACE(entry.term);
        std::set<std::string> names;
        add_option_names(entry.term, &names);
        for (const std::string &name : names) {
            if (name == "-h" || name == "--help" || name == "--version")
                EXPECT_EQ(commands_named(entry.text, ordered), "");
            else
                EXPECT_EQ(commands_named(entry.text, ordered), vorbel::cli::option_commands(name));
        }
    }
}

// An option shown as "--name a|b|c" takes each of those values with every command of it and
// refuses another; a time option says how a time is written.
TEST_F(Manual, OptionsTakeTheValuesTheyShow)
{
    int listed = 0;
    for (const HelpEntry &entry : help_entries(help_text, "options")) {
        SCOPED_TRACE(entry.term);
        const size_t blank = entry.term.find(' ');
        const std::string name = entry.term.substr(0, blank);
        const std::string shown = blank == std::string::npos ? "" : entry.term.substr(blank + 1);
        if (shown == "T") {
            EXPECT_NE(entry.text.find("seconds (90, 1.5) or m:ss (1:30"), std::string::npos);
        }
        if (shown.find('|') == std::string::npos)
            continue;
        listed++;
        std::istringstream commands(vorbel::cli::option_commands(name));
        for (std::string command; commands >> command;) {
            std::istringstream values(shown);
            for (std::string value; std::getline(values, value, '|');)
                EXPECT_TRUE(parses({command, name, value})) << command << " " << value;
            EXPECT_FALSE(parses({command, name, "no-such-value"})) << command;
        }
    }
    EXPECT_GE(listed, 4); // --quality and the three switches at least
}

// The exit codes the text lists are the ones the command uses.
TEST_F(Manual, ListsTheExitCodes)
{
    EXPECT_EQ(help_terms(help_text, "exit codes"), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(man_terms(man_page, "EXIT STATUS"), (std::vector<std::string>{"0", "1", "2"}));
}

// roff reads the page without a warning, and man formats it with every section present.
TEST_F(Manual, ManPageFormatsCleanly)
{
    const RunResult groff = run_program({"groff", "-man", "-ww", "-z", VORBEL_MAN_PAGE}, {}, "");
    EXPECT_EQ(groff.exit_code, 0) << groff.err;
    EXPECT_EQ(groff.err, "");
    const RunResult man = run_program({"man", "-l", VORBEL_MAN_PAGE}, {"MANWIDTH=100"}, "");
    ASSERT_EQ(man.exit_code, 0) << man.err;
    for (const char *heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS",
                                "EXIT STATUS", "FILES", "ENVIRONMENT", "EXAMPLES"}) {
        SCOPED_TRACE(heading);
        EXPECT_NE(man.out.find("\n" + std::string(heading) + "\n"), std::string::npos);
    }
    EXPECT_NE(man.out.find("--output OUT"), std::string::npos) << man.out;
}

// Each command has its own help (vorbel COMMAND --help, vorbel help COMMAND): its usage and
// entries, exactly the options whose text names it (and --help, --version), and two examples
// that run it; the man page lists the same examples.
TEST_F(Manual, EachCommandHasItsOwnHelp)
{
    std::vector<std::string> commands;
    for (const std::string &term : help_terms(help_text, "commands")) {
        const std::string command = term.substr(0, term.find(' '));
        if (std::find(commands.begin(), commands.end(), command) == commands.end())
            commands.push_back(command);
    }
    const std::vector<HelpEntry> options = help_entries(help_text, "options");
    const std::vector<std::string> examples = help_terms(help_text, "examples");
    const std::vector<std::string> man_examples = man_terms(man_page, "EXAMPLES");
    for (const std::string &example : examples)
        EXPECT_NE(std::find(man_examples.begin(), man_examples.end(), example), man_examples.end())
            << example;
    ASSERT_EQ(commands.size(), 5u);
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        const RunResult own = run_vorbel({command, "--help"}, dir);
        ASSERT_EQ(own.exit_code, 0) << own.err;
        EXPECT_EQ(own.out.rfind("usage: vorbel " + command + " ", 0), 0u) << own.out;
        EXPECT_EQ(run_vorbel({"help", command}, dir).out, own.out);
        std::set<std::string> wanted;
        for (const HelpEntry &entry : options) {
            const std::string named = " " + commands_named(entry.text, commands) + " ";
            if (named == "  " || named.find(" " + command + " ") != std::string::npos)
                add_option_names(entry.term, &wanted);
        }
        EXPECT_EQ(joined(option_set(help_terms(own.out, "options"))), joined(wanted));
        const std::vector<std::string> shown = help_terms(own.out, "examples");
        EXPECT_EQ(shown.size(), 2u);
        for (const std::string &example : shown) {
            EXPECT_NE(std::find(examples.begin(), examples.end(), example), examples.end());
            // "vorbel song.flac" runs play.
            const std::string word = example.substr(7, example.find(' ', 7) - 7);
            EXPECT_EQ(word.find('.') != std::string::npos ? "play" : word, command) << example;
        }
    }
}

// The first word is a command, or an input to play: a file that is there, a URI, or a name
// that looks like a file (so that a missing one is reported as missing); any other word is an
// unknown command.
TEST_F(Manual, TakesAFileAsTheFirstWordForPlay)
{
    write_file(dir.file("tune"), "not music\n");
    struct Case {
        std::string first;
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {"rendr", 1, "vorbel: rendr: unknown command (see vorbel --help)\n"},
        {"missing.flac", 2, "vorbel: missing.flac: No such file or directory\n"},
        {dir.file("none/song.flac"), 2,
         "vorbel: " + dir.file("none/song.flac") + ": No such file or directory\n"},
        // An existing file without a dot is played too: play says it has no display.
        {"tune", 2, "vorbel: play: no display"},
    };
    std::vector<std::string> env = vorbel_environment(dir);
    env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        // Run from the folder, where "tune" is.
        const RunResult run = run_program(
            {"sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\"", dir.path(), vorbel_program(), c.first},
            env, dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    }
    // Options after the file are play's: its own help.
    const RunResult help = run_vorbel({"song.flac", "--help"}, dir);
    EXPECT_EQ(help.out.rfind("usage: vorbel play ", 0), 0u) << help.out;
}
