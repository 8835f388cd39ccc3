/*
 * Exercises the registry in memory, as text and as a file. The memory and text tests fill a
 * Registry through its setters, then compare lookups or the output of Print, often after Parse has
 * read that output into a second registry. The file tests go through Load, Read and Update in a
 * temporary folder and check both the result and what is left on disk. The path test changes
 * environment variables and a process-wide switch, which it turns back before it ends.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/platform/scoped_env.h"
#include "tests/support/temporary_folder.h"

namespace {

// The bytes are read unchanged, so comparisons see the exact line ends; a file that cannot be
// opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Registry, PrintsTheRegFormatAndParsesItBack) {
    Registry r;
    r.SetDefault("CLSID\\{ABC}", "COGMFile3 Object");
    r.SetValue("CLSID\\{ABC}", "AppID", "{DEF}");
    r.SetDefault("CLSID\\{ABC}\\InprocServer32", "/opt/krell/lib\\x.so");
    r.SetValue("CLSID\\{ABC}\\InprocServer32", "ThreadingModel", "apartment");
    // This key is created last and holds no value, yet it is printed first: keys come out sorted,
    // and a key without values still gets its bracketed line. CLSID is printed too, because
    // setting a value in a deeper key creates the parents.
    r.CreateKey("AppID");
    const std::string expected =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\AppID]\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\CLSID]\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{ABC}]\n"
        "@=\"COGMFile3 Object\"\n"
        "\"AppID\"=\"{DEF}\"\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{ABC}\\InprocServer32]\n"
        "@=\"/opt/krell/lib\\\\x.so\"\n"
        "\"ThreadingModel\"=\"apartment\"\n"
        "\n";
    EXPECT_EQ(r.Print(), expected);

    Registry back;
    ASSERT_TRUE(back.Parse(expected));
    EXPECT_EQ(back.Print(), expected);
    EXPECT_EQ(back.GetDefault("CLSID\\{ABC}\\InprocServer32"), "/opt/krell/lib\\x.so");
    EXPECT_EQ(back.GetValue("CLSID\\{ABC}", "AppID"), "{DEF}");
    EXPECT_TRUE(back.KeyExists("AppID"));
    EXPECT_EQ(back.GetDefault("AppID"), std::nullopt);  // a key without a default value
}

TEST(Registry, EscapesSurviveARoundTrip) {
    // The entries strain the escaping in different ways: a lone backslash, inner quotes, a
    // backslash directly before a quote, line breaks that would split the value, bytes outside
    // ASCII, and an empty value, which must come back as present rather than missing.
    const std::string awkward[] = {"back\\slash", "a \"quoted\" word", "\\\"", "two\nlines\r", "ünïcödé", ""};
    Registry r;
    // The names need escaping as well: for i = 0 the name is name "0" \, whose last backslash must
    // not swallow the closing quote.
    for (std::size_t i = 0; i < std::size(awkward); ++i)
        r.SetValue("Values", "name \"" + std::to_string(i) + "\" \\", awkward[i]);
    r.SetDefault("Values", "=\"=");
    Registry back;
    ASSERT_TRUE(back.Parse(r.Print()));
    for (std::size_t i = 0; i < std::size(awkward); ++i)
        EXPECT_EQ(back.GetValue("Values", "name \"" + std::to_string(i) + "\" \\"), awkward[i]);
    EXPECT_EQ(back.GetDefault("Values"), "=\"=");
    EXPECT_EQ(r.Print().find("two\n"), std::string::npos);  // a value never spans lines
}

TEST(Registry, KeysAndValueNamesIgnoreCaseButKeepIt) {
    Registry r;
    r.SetDefault("CLSID\\{AbC}\\InprocServer32", "first");
    r.SetValue("CLSID\\{AbC}\\InprocServer32", "ThreadingModel", "apartment");
    EXPECT_EQ(r.GetDefault("clsid\\{aBc}\\INPROCSERVER32"), "first");
    EXPECT_EQ(r.GetValue("CLSID\\{ABC}\\InprocServer32", "threadingmodel"), "apartment");
    // Writing under another spelling must replace the value in the existing entry; the spelling of
    // the first creation stays, as SubKeys and Print show below.
    r.SetDefault("clsid\\{abc}\\inprocserver32", "second");  // the same key
    r.SetValue("CLSID\\{ABC}\\InprocServer32", "THREADINGMODEL", "both");
    EXPECT_EQ(r.GetDefault("CLSID\\{AbC}\\InprocServer32"), "second");
    EXPECT_EQ(r.GetValue("CLSID\\{AbC}\\InprocServer32", "ThreadingModel"), "both");
    EXPECT_EQ(r.SubKeys("CLSID"), (std::vector<std::string>{"{AbC}"}));  // spelt as created
    EXPECT_EQ(r.SubKeys("clsid\\{abc}"), (std::vector<std::string>{"InprocServer32"}));
    EXPECT_NE(r.Print().find("[HKEY_CLASSES_ROOT\\CLSID\\{AbC}\\InprocServer32]"), std::string::npos);
    EXPECT_EQ(r.Print().find("ThreadingModel"), r.Print().rfind("ThreadingModel"));  // one value, not two
    EXPECT_TRUE(r.KeyExists("\\CLSID\\\\{abc}\\"));  // stray separators do not matter
}

TEST(Registry, DeletingKeysAndTrees) {
    Registry r;
    r.SetDefault("CLSID\\A\\InprocServer32", "x");
    r.SetDefault("CLSID\\A\\ProgID", "y");
    // In byte order a space (0x20) comes before a backslash (0x5C), so "CLSID\A B" stands between
    // "CLSID\A" and "CLSID\A\InprocServer32". A tree deletion that stopped at the first key
    // outside the tree would leave InprocServer32 behind.
    r.SetDefault("CLSID\\A B", "sibling that sorts between A and A\\...");
    // A match on the leading characters "CLSID\A" alone would take this key into the tree; the
    // prefix has to end at a separator.
    r.SetDefault("CLSID\\AB\\Sub", "sibling sharing the prefix");
    r.SetDefault("CLSID\\B", "other");

    EXPECT_FALSE(r.DeleteKey("CLSID\\A"));  // it has subkeys
    EXPECT_FALSE(r.DeleteKey("CLSID\\Nope"));
    EXPECT_TRUE(r.DeleteKey("CLSID\\A\\ProgID"));
    EXPECT_FALSE(r.KeyExists("CLSID\\A\\ProgID"));

    // InprocServer32 is still below A here, so DeleteKey would refuse, while DeleteTree removes
    // the key with everything under it.
    EXPECT_TRUE(r.DeleteTree("clsid\\a"));
    EXPECT_FALSE(r.KeyExists("CLSID\\A"));
    EXPECT_FALSE(r.KeyExists("CLSID\\A\\InprocServer32"));
    EXPECT_EQ(r.SubKeys("CLSID"), (std::vector<std::string>{"A B", "AB", "B"}));
    EXPECT_TRUE(r.KeyExists("CLSID\\AB\\Sub"));
    EXPECT_FALSE(r.DeleteTree("CLSID\\A"));
    EXPECT_TRUE(r.DeleteKey("CLSID\\A B"));
    EXPECT_FALSE(r.DeleteTree(""));  // the root is not a key to delete
}

TEST(Registry, MalformedTextIsRefusedWhole) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const std::string bad[] = {
        "[HKEY_CLASSES_ROOT\\A]\n@=\"x\"\n",                        // no header
        header + "@=\"value before any key\"\n",                    // no key yet
        header + "[HKEY_LOCAL_MACHINE\\A]\n",                       // another root
        header + "[HKEY_CLASSES_ROOTX\\A]\n",                       // not the root's name
        header + "[HKEY_CLASSES_ROOT\\A\n",                         // unclosed
        header + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=\"open\n",          // unterminated string
        header + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=\"bad \\q\"\n",     // unknown escape
        header + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=dword:00000001\n",  // not a string value
        header + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=\"v\" junk\n",      // text after the value
    };
    for (const std::string& text : bad) {
        Registry r;
        // The registry holds a key beforehand so that a parse which cleared it before meeting the
        // bad line would be noticed.
        r.SetDefault("Kept", "yes");
        EXPECT_FALSE(r.Parse(text)) << text;
        EXPECT_EQ(r.GetDefault("Kept"), "yes") << text;  // a failed parse changes nothing
    }
    Registry tolerant;
    EXPECT_TRUE(
        tolerant.Parse("\xEF\xBB\xBF" + header + "; a comment\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"x\"\r\n"));
    EXPECT_EQ(tolerant.GetDefault("A"), "x");
    // Parse replaces the contents instead of merging, so key A from the previous text is gone.
    EXPECT_TRUE(tolerant.Parse(""));  // an empty file is an empty registry
    EXPECT_FALSE(tolerant.KeyExists("A"));
}

TEST(Registry, FilesAreSavedLoadedAndUpdated) {
    TemporaryFolder dir{"krell-platform"};
    const std::string path = dir.File("deep/er/registry.reg");
    Registry missing;
    ASSERT_TRUE(missing.Load(path));  // no file yet: empty
    EXPECT_TRUE(missing.SubKeys("").empty());

    // The callback's result decides whether Update saves: true writes the file and gives S_OK,
    // false leaves it untouched and gives E_FAIL, as the second call below checks.
    ASSERT_EQ(Registry::Update(path,
                               [](Registry& r) {
                                   r.SetDefault("Krell.Test", "Test");
                                   return true;
                               }),
              S_OK);  // makes the directories
    EXPECT_EQ(ReadFile(path).rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u);
    std::optional<Registry> read = Registry::Read(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetDefault("krell.test"), "Test");

    const std::string before = ReadFile(path);
    EXPECT_EQ(Registry::Update(path,
                               [](Registry& r) {
                                   r.SetDefault("Other", "never saved");
                                   return false;
                               }),
              E_FAIL);
    EXPECT_EQ(ReadFile(path), before);
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("deep/er")))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();  // no leftovers

    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before Update opens it.
    std::ofstream(path) << "not a registry\n";
    EXPECT_EQ(Registry::Update(path, [](Registry&) { return true; }), REGDB_E_READREGDB);
    EXPECT_FALSE(Registry::Read(path));
    EXPECT_EQ(ReadFile(path), "not a registry\n");  // not overwritten
}

// Writers in several processes, each with several threads, all adding keys to one file: none may be lost.
TEST(Registry, ConcurrentUpdatesLoseNothing) {
    TemporaryFolder dir{"krell-platform"};
    const std::string path = dir.File("registry.reg");
    // 4 processes with 3 threads each and 15 updates per thread make 180 keys.
    constexpr int kProcesses = 4, kThreads = 3, kUpdates = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::atomic<bool> ok{true};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                // p and t are copied because the loop's t moves on while the thread runs; ok and
                // path outlive the threads, which are joined before the child exits.
                threads.emplace_back([&ok, &path, p, t] {
                    for (int i = 0; i < kUpdates; ++i) {
                        // Each update has a key of its own, such as P0\T2\K14, so a key missing at
                        // the end shows that one save replaced another's.
                        std::string key =
                            "P" + std::to_string(p) + "\\T" + std::to_string(t) + "\\K" + std::to_string(i);
                        HRESULT hr = Registry::Update(path, [&key](Registry& r) {
                            r.SetDefault(key, key);
                            return true;
                        });
                        if (hr != S_OK) ok = false;
                    }
                });
            }
            for (auto& t : threads) t.join();
            // _exit ends the child without running destructors or exit handlers, so it neither
            // destroys its copy of dir, whose folder the parent still uses, nor goes on into the
            // rest of the test program. The exit code carries the result of all its threads to the
            // parent.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit code, so a normal exit is checked before the code
        // is read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::optional<Registry> r = Registry::Read(path);
    ASSERT_TRUE(r);
    int found = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kUpdates; ++i) {
                std::string key =
                    "P" + std::to_string(p) + "\\T" + std::to_string(t) + "\\K" + std::to_string(i);
                // A lost key gives an empty optional, which never equals a string, so it is left
                // out of the count.
                if (r->GetDefault(key) == key) ++found;
            }
    EXPECT_EQ(found, kProcesses * kThreads * kUpdates);
}

TEST(Registry, DefaultPathFollowsTheEnvironment) {
    {
        ScopedEnv explicitPath("KRELL_REGISTRY", "/tmp/some.reg");
        EXPECT_EQ(Registry::DefaultPath(), "/tmp/some.reg");
    }
    ScopedEnv noExplicit("KRELL_REGISTRY", nullptr);
    {
        ScopedEnv data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(Registry::DefaultPath(), "/data/krell/registry.reg");
    }
    ScopedEnv noData("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(Registry::DefaultPath(), "/home/someone/.local/share/krell/registry.reg");

    // Registering for every user writes the system registry instead, until switched back.
    {
        ScopedEnv noSystem("KRELL_SYSTEM_REGISTRY", nullptr);
        EXPECT_EQ(Registry::SystemPath(), "/etc/krell/registry.reg");
    }
    ScopedEnv system("KRELL_SYSTEM_REGISTRY", "/tmp/system.reg");
    // The switch is static and would carry over into later tests. EXPECT lets the test go on after
    // a mismatch, so the call that switches back is still reached.
    Registry::WriteSystemRegistry(true);
    EXPECT_EQ(Registry::DefaultPath(), "/tmp/system.reg");
    Registry::WriteSystemRegistry(false);
    EXPECT_EQ(Registry::DefaultPath(), Registry::UserPath());
}

// Only a regular file of bounded size is read: a device, a FIFO without a writer, a directory or a huge
// (sparse) file is refused at once with the reason, and the contents stay as they were.
TEST(Registry, RefusesWhatIsNoRegularFileOfBoundedSize) {
    TemporaryFolder dir{"krell-platform"};
    const std::string fifo = dir.File("fifo.reg");
    // Opening a FIFO for reading normally blocks until a writer appears, so a Load that opened it
    // plainly would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.File("huge.reg");
    {
        std::ofstream out(huge);
        out << "Windows Registry Editor Version 5.00\n";
    }
    std::filesystem::resize_file(huge, Registry::kMaxFileBytes + 1);
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {{"/dev/zero", "not a regular file"},
                 {fifo, "not a regular file"},
                 {dir.Path(), "not a regular file"},
                 {huge, "larger than 16 MiB"}};
    for (const auto& c : cases) {
        Registry r;
        r.SetDefault("Kept", "yes");
        std::string problem;
        EXPECT_FALSE(r.Load(c.path, &problem)) << c.path;
        EXPECT_EQ(problem, c.problem) << c.path;
        EXPECT_EQ(r.GetDefault("Kept"), "yes");
        EXPECT_FALSE(Registry::Read(c.path)) << c.path;
    }
    // Exactly at the bound is still read (and here refused only for what it holds).
    std::filesystem::resize_file(huge, Registry::kMaxFileBytes);
    // The file now holds the header line followed by zero bytes, so it passes the size check and
    // is refused by the parser, with a different message.
    std::string problem;
    EXPECT_FALSE(Registry().Load(huge, &problem));
    EXPECT_EQ(problem, "not in the registry file format");
}

}  // namespace
