// The subcommands' option parser: how command lines split into options and positional arguments, which of
// them are usage errors, and the checks of numeric values.
#include "tools/ogmfile/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tools/ogmfile/tool_error.h"

namespace {

const CommandSpec kSpec{"probe",
                        {"FILE..."},
                        "A command to parse against.",
                        "",
                        {{"output", 'o', "OUT", "where"},
                         {"set", 0, "KEY=VALUE", "repeatable"},
                         {"track", 0, "N", "a number"},
                         {"seek", 0, "MS", "a time"},
                         {"all", 0, "", "a flag"},
                         {"verbose", 'v', "", "a flag with a short name"},
                         {"json", 0, "VERSION", "an optional value", true}}};

struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::vector<std::string>>> values;  // only the options named here
};

TEST(CommandLineParser, SplitsOptionsAndArguments) {
    const struct {
        std::vector<std::string> args;
        Parsed expected;
    } cases[] = {
        {{"a.ogg", "-o", "out.ogg"}, {{"a.ogg"}, {{"output", {"out.ogg"}}}}},
        {{"-oout.ogg", "a.ogg"}, {{"a.ogg"}, {{"output", {"out.ogg"}}}}},
        {{"--output=out.ogg", "a.ogg"}, {{"a.ogg"}, {{"output", {"out.ogg"}}}}},
        {{"--output", "out.ogg", "a.ogg"}, {{"a.ogg"}, {{"output", {"out.ogg"}}}}},
        // An unambiguous prefix of a long name, as getopt_long takes it.
        {{"--out", "x", "a.ogg"}, {{"a.ogg"}, {{"output", {"x"}}}}},
        // A value that starts with '-' is still the option's value; "-" alone is an argument.
        {{"-o", "-", "--seek", "-5", "-"}, {{"-"}, {{"output", {"-"}}, {"seek", {"-5"}}}}},
        {{"--set=A=1", "a.ogg", "--set", "B=2", "--set="}, {{"a.ogg"}, {{"set", {"A=1", "B=2", ""}}}}},
        // A repeated single-valued option keeps all it was given; Text gives the last.
        {{"-o", "x", "-oy", "a.ogg"}, {{"a.ogg"}, {{"output", {"x", "y"}}}}},
        // Options between and after the arguments, and short flags grouped with a value.
        {{"a.ogg", "--all", "b.ogg", "-vo", "x"},
         {{"a.ogg", "b.ogg"}, {{"all", {""}}, {"verbose", {""}}, {"output", {"x"}}}}},
        // "--" ends the options: what follows is positional, however it looks.
        {{"-o", "x", "--", "-o", "--all", "--"}, {{"-o", "--all", "--"}, {{"output", {"x"}}, {"all", {}}}}},
        // An optional value is taken only when attached; the next argument stays positional.
        {{"--json", "2"}, {{"2"}, {{"json", {""}}}}},
        {{"--json=1", "a.ogg"}, {{"a.ogg"}, {{"json", {"1"}}}}},
        {{"", "a.ogg"}, {{"", "a.ogg"}, {{"output", {}}}}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " [" + arg + "]";
        const ParsedArgs parsed = ParseCommandLine(kSpec, c.args);
        EXPECT_EQ(parsed.Positional(), c.expected.positional) << line;
        for (const auto& [name, values] : c.expected.values) {
            EXPECT_EQ(parsed.Values(name), values) << line << " --" << name;
            EXPECT_EQ(parsed.Has(name), !values.empty()) << line << " --" << name;
            if (!values.empty()) {
                EXPECT_EQ(parsed.Text(name), values.back()) << line << " --" << name;
            }
        }
    }
}

// The same parse whatever POSIXLY_CORRECT says: options after the arguments are still options.
TEST(CommandLineParser, OptionsAfterArgumentsUnderPosixlyCorrect) {
    setenv("POSIXLY_CORRECT", "1", 1);
    const ParsedArgs parsed = ParseCommandLine(kSpec, {"a.ogg", "-o", "x"});
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(parsed.Positional(), std::vector<std::string>{"a.ogg"});
    EXPECT_EQ(parsed.Text("output"), "x");
}

TEST(CommandLineParser, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"a.ogg", "--bogus"}, "unknown option --bogus for probe"},
        {{"a.ogg", "--bogus=1"}, "unknown option --bogus for probe"},
        {{"a.ogg", "-x"}, "unknown option -x for probe"},
        {{"a.ogg", "-vx"}, "unknown option -x for probe"},
        {{"a.ogg", "-5"}, "unknown option -5 for probe"},
        {{"a.ogg", "-o"}, "-o needs a value (OUT)"},
        {{"a.ogg", "--output"}, "--output needs a value (OUT)"},
        {{"a.ogg", "--all=1"}, "--all takes no value"},
        {{"a.ogg", "--verbose=yes"}, "--verbose takes no value"},
        {{}, "probe takes FILE..."},
        {{"-o", "x", "--", "--"}, nullptr},  // "--" after "--" is a file name: no error
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " [" + arg + "]";
        std::optional<std::string> error;
        try {
            ParseCommandLine(kSpec, c.args);
        } catch (const UsageError& e) {
            error = e.what();
        }
        if (c.message)
            EXPECT_EQ(error.value_or("(parsed)"), c.message) << line;
        else
            EXPECT_FALSE(error) << line << ": " << *error;
    }
    // A fixed number of arguments, too few and too many.
    const CommandSpec one{"one", {"FILE"}, "", "", {}};
    EXPECT_THROW(ParseCommandLine(one, {}), UsageError);
    EXPECT_THROW(ParseCommandLine(one, {"a", "b"}), UsageError);
    EXPECT_NO_THROW(ParseCommandLine(one, {"a"}));
}

TEST(CommandLineParser, NumbersAndTheirRanges) {
    const struct {
        std::string value;
        std::optional<long> integer;  // in [0, 99]
        std::optional<double> number;
    } cases[] = {
        {"7", 7, 7.0},
        {"0", 0, 0.0},
        {"99", 99, 99.0},
        {"100", std::nullopt, 100.0},
        {"-1", std::nullopt, -1.0},
        {"2.5", std::nullopt, 2.5},
        {"a:0", std::nullopt, std::nullopt},
        {"7x", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, 1e23},
        {"1e999", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const ParsedArgs parsed =
            ParseCommandLine(kSpec, {"a.ogg", "--track=" + c.value, "--seek=" + c.value});
        if (c.integer)
            EXPECT_EQ(parsed.Integer("track", -1, 0, 99), *c.integer) << c.value;
        else
            EXPECT_THROW(parsed.Integer("track", -1, 0, 99), UsageError) << c.value;
        if (c.number)
            EXPECT_DOUBLE_EQ(parsed.Number("seek", -1), *c.number) << c.value;
        else
            EXPECT_THROW(parsed.Number("seek", -1), UsageError) << c.value;
    }
    const ParsedArgs none = ParseCommandLine(kSpec, {"a.ogg"});
    EXPECT_EQ(none.Integer("track", 42, 0, 99), 42);
    EXPECT_EQ(none.Number("seek", 1.5), 1.5);
    try {
        ParseCommandLine(kSpec, {"a.ogg", "--track", "a:0"}).Integer("track", 0, 0, 99);
        ADD_FAILURE() << "a:0 taken as a track number";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "--track needs a whole number from 0 to 99, not \"a:0\"");
    }
}

}  // namespace
