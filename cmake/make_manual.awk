# cmake/make_manual.awk - turns the vorbel command's usage text into what is made from it.
#   awk -v version=V -v outdir=DIR -f cmake/make_manual.awk cli/help.txt cli/vorbel.1.in \
#       cli/vorbel.bash.in
# The first file is the usage text (lines starting with '#' are its comments). It becomes
#   DIR/cli/help_text.h   the text as a C++ string, printed by vorbel --help, and each
#                         command's own help (vorbel COMMAND --help): its usage, its entries
#                         of the commands section, the options whose text names it, and the
#                         examples whose second word is it (a file there means play)
#   DIR/vorbel.1          the man page: the second file, a roff template, with each line
#                         "@SECTION name@" replaced by the entries of that section of the text,
#                         "@INTRO@" by its introduction and "@VERSION@" by the version
#   DIR/vorbel.bash       bash completion: the third file with "@COMMANDS@" and "@VALUE_OPTIONS@"
#                         replaced by the word lists read from the text, and
#                         each line "@COMMAND_OPTIONS@" and "@OPTION_VALUES@" by the lines of a
#                         case statement: the options of each command, the values of each
#                         option that shows them
# A section of the text starts at a line "name:"; an entry starts two blanks in, with its term
# and, after two or more blanks, its first line of description; deeper lines continue it.
# An option's text starts with the commands that take it ("play, render: " or "every command: ");
# a term "--name a|b|c" lists the only values the option takes.
# Written for any POSIX awk: no extensions.

function escape_roff(text,    out, i, c) {
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "-")
            out = out "\\-"
        else if (c == "\\")
            out = out "\\e"
        else
            out = out c
    }
    # A line starting with a period or an apostrophe would be read as a request.
    if (out ~ /^[.']/)
        out = "\\&" out
    return out
}

# Renders an option term such as "-o, --output OUT" or "--trails[=N]": names bold, values italic.
function option_term(term,    count, parts, i, name, rest, out) {
    count = split(term, parts, /, /)
    out = ""
    for (i = 1; i <= count; i++) {
        match(parts[i], /^-[-a-z0-9]*/)
        name = substr(parts[i], 1, RLENGTH)
        rest = substr(parts[i], RLENGTH + 1)
        out = out (i > 1 ? ", " : "") "\\fB" escape_roff(name) "\\fR"
        if (substr(rest, 1, 1) == " ") {
            out = out " "
            rest = substr(rest, 2)
        }
        if (rest ~ /^[a-z0-9-]+(\|[a-z0-9-]+)+$/)
            out = out value_choices(rest)
        else if (rest != "")
            out = out "\\fI" escape_roff(rest) "\\fR"
    }
    return out
}

# Renders the values "a|b|c" of an option term as the words to type: each bold.
function value_choices(values,    count, words, i, out) {
    count = split(values, words, "|")
    out = ""
    for (i = 1; i <= count; i++)
        out = out (i > 1 ? "|" : "") "\\fB" escape_roff(words[i]) "\\fR"
    return out
}

# Renders any other term: its first word bold, the rest as written.
function plain_term(term,    space) {
    space = index(term, " ")
    if (space == 0)
        return "\\fB" escape_roff(term) "\\fR"
    return "\\fB" escape_roff(substr(term, 1, space - 1)) "\\fR" escape_roff(substr(term, space))
}

function add_word(list, word) {
    if (index(" " list " ", " " word " ") > 0)
        return list
    return list == "" ? word : list " " word
}

# Collects the option names of an option term; all of them take a value when the term shows one
# after a blank ("-o, --output OUT"), none when it shows none or an optional "[=N]".
function collect_options(term,    count, parts, i, name, takes_value) {
    takes_value = term ~ /^-[^ ,]* [^ -]/ || term ~ /, -[^ ,]* [^ -]/
    count = split(term, parts, /, /)
    for (i = 1; i <= count; i++) {
        match(parts[i], /^-[-a-z0-9]*/)
        name = substr(parts[i], 1, RLENGTH)
        option_words = add_word(option_words, name)
        if (takes_value)
            value_words = add_word(value_words, name)
    }
}

# Returns the commands an option's text names before its first ": ", as a word list; "" when
# the text names none (--help and --version belong to no command).
function option_commands(text,    colon, prefix, count, parts, i, list) {
    colon = index(text, ": ")
    if (colon == 0)
        return ""
    prefix = substr(text, 1, colon - 1)
    if (prefix == "every command")
        return command_words
    count = split(prefix, parts, /, /)
    list = ""
    for (i = 1; i <= count; i++) {
        if (index(" " command_words " ", " " parts[i] " ") == 0)
            return ""
        list = add_word(list, parts[i])
    }
    return list
}

# Fills the completion's case lines from the options section: command_cases holds the options
# of each command, value_cases the values of each option whose term lists them.
function collect_completion_cases(    n, term, names, count, parts, i, j, commands, command_count,
                                      command_list, values, name) {
    for (n = 1; n <= entry_count["options"]; n++) {
        term = terms["options", n]
        commands = option_commands(first_texts["options", n])
        command_count = split(commands, command_list, " ")
        count = split(term, parts, /, /)
        for (i = 1; i <= count; i++) {
            match(parts[i], /^-[-a-z0-9]*/)
            name = substr(parts[i], 1, RLENGTH)
            values = substr(parts[i], RLENGTH + 2)
            for (j = 1; j <= command_count; j++)
                options_of[command_list[j]] = add_word(options_of[command_list[j]], name)
            if (values ~ /^[a-z0-9-]+(\|[a-z0-9-]+)+$/) {
                gsub(/\|/, " ", values)
                value_cases = value_cases "    " name ") values=\"" values "\" ;;\n"
            }
        }
    }
    count = split(command_words, parts, " ")
    for (i = 1; i <= count; i++)
        command_cases = command_cases "    " parts[i] ") options=\"" options_of[parts[i]] "\" ;;\n"
}

function write_section(name, out,    i) {
    if (!(name in entry_count)) {
        printf "make_manual.awk: the usage text has no section \"%s\"\n", name > "/dev/stderr"
        failed = 1
        exit 1
    }
    for (i = 1; i <= entry_count[name]; i++) {
        print ".TP" > out
        if (name == "options")
            print option_term(terms[name, i]) > out
        else if (name == "examples")
            print "\\fB" escape_roff(terms[name, i]) "\\fR" > out
        else
            print plain_term(terms[name, i]) > out
        print descriptions[name, i] > out
    }
}

# Returns the command an example's term runs: its second word, or play when that word is no
# command (vorbel song.flac plays the file).
function example_command(term,    words) {
    split(term, words, " ")
    return index(" " command_words " ", " " words[2] " ") > 0 ? words[2] : "play"
}

# Returns the own help of one command: its usage lines and entries, the options that name it
# (and those that name no command, --help and --version), and its examples.
function command_help(command,    n, words, usage, entries, options, examples, commands) {
    usage = ""
    entries = ""
    for (n = 1; n <= entry_count["commands"]; n++) {
        split(terms["commands", n], words, " ")
        if (words[1] != command)
            continue
        usage = usage (usage == "" ? "usage: " : "       ") "vorbel " terms["commands", n] \
            " [OPTIONS]\n"
        entries = entries raw["commands", n]
    }
    options = ""
    for (n = 1; n <= entry_count["options"]; n++) {
        commands = option_commands(first_texts["options", n])
        if (commands == "" || index(" " commands " ", " " command " ") > 0)
            options = options raw["options", n]
    }
    examples = ""
    for (n = 1; n <= entry_count["examples"]; n++) {
        if (example_command(terms["examples", n]) == command)
            examples = examples raw["examples", n]
    }
    return usage "\n" entries "\noptions:\n" options "\nexamples:\n" examples \
        "\nvorbel --help lists every command and the exit codes.\n"
}

function write_help_header(out,    count, parts, i) {
    print "// help_text.h - made by the build from cli/help.txt: edit that file instead." > out
    print "#pragma once" > out
    print "" > out
    print "namespace vorbel::cli {" > out
    print "" > out
    printf "constexpr const char *HELP_TEXT = R\"vorbel_help(%s)vorbel_help\";\n", help > out
    print "" > out
    print "// The commands, each with its own help (vorbel COMMAND --help)." > out
    print "struct CommandHelp {" > out
    print "    const char *command;" > out
    print "    const char *text;" > out
    print "};" > out
    print "" > out
    print "constexpr CommandHelp COMMAND_HELP[] = {" > out
    count = split(command_words, parts, " ")
    for (i = 1; i <= count; i++) {
        printf "    {\"%s\", R\"vorbel_help(%s)vorbel_help\"},\n", parts[i],
            command_help(parts[i]) > out
    }
    print "};" > out
    print "" > out
    print "} // namespace vorbel::cli" > out
}

BEGIN {
    help = ""
    intro = ""
    section = ""
    option_words = ""
    value_words = ""
    command_words = ""
    command_cases = ""
    value_cases = ""
    file_number = 0
}

FNR == 1 { file_number++ }

# The usage text.
file_number == 1 && /^#/ { next }
file_number == 1 {
    help = help $0 "\n"
    if ($0 ~ /^[a-z][a-z ]*:$/) {
        section = substr($0, 1, length($0) - 1)
        entry_count[section] = 0
    } else if (section == "" && $0 !~ /^usage:/ && $0 != "") {
        intro = intro (intro == "" ? "" : "\n") escape_roff($0)
    } else if (section != "" && $0 ~ /^  [^ ]/) {
        line = substr($0, 3)
        split_at = index(line, "  ")
        term = split_at > 0 ? substr(line, 1, split_at - 1) : line
        text = split_at > 0 ? substr(line, split_at) : ""
        sub(/^ +/, "", text)
        n = ++entry_count[section]
        terms[section, n] = term
        first_texts[section, n] = text
        raw[section, n] = $0 "\n"
        descriptions[section, n] = escape_roff(text)
        if (section == "options")
            collect_options(term)
        if (section == "commands") {
            split(term, words, " ")
            command_words = add_word(command_words, words[1])
        }
    } else if (section != "" && $0 ~ /^   +[^ ]/) {
        text = $0
        sub(/^ +/, "", text)
        n = entry_count[section]
        raw[section, n] = raw[section, n] $0 "\n"
        if (first_texts[section, n] == "")
            first_texts[section, n] = text
        if (descriptions[section, n] == "")
            descriptions[section, n] = escape_roff(text)
        else
            descriptions[section, n] = descriptions[section, n] "\n.br\n" escape_roff(text)
    }
    next
}

# The man page template.
file_number == 2 {
    out = outdir "/vorbel.1"
    if ($0 ~ /^@SECTION [a-z ]+@$/) {
        write_section(substr($0, 10, length($0) - 10), out)
    } else if ($0 == "@INTRO@") {
        print intro > out
    } else {
        gsub(/@VERSION@/, version)
        print > out
    }
    next
}

# The completion template.
file_number == 3 && FNR == 1 { collect_completion_cases() }
file_number == 3 && $0 == "@COMMAND_OPTIONS@" {
    printf "%s", command_cases > (outdir "/vorbel.bash")
    next
}
file_number == 3 && $0 == "@OPTION_VALUES@" {
    printf "%s", value_cases > (outdir "/vorbel.bash")
    next
}
file_number == 3 {
    gsub(/@COMMANDS@/, command_words)
    gsub(/@VALUE_OPTIONS@/, value_words)
    print > (outdir "/vorbel.bash")
    next
}

END {
    if (failed)
        exit 1
    if (!("examples" in entry_count)) {
        print "make_manual.awk: the usage text has no section \"examples\"" > "/dev/stderr"
        exit 1
    }
    if (file_number != 3) {
        print "make_manual.awk: expected the usage text and two templates" > "/dev/stderr"
        exit 1
    }
    write_help_header(outdir "/cli/help_text.h")
}
