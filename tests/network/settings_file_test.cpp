// The settings files: what one file gives, the order between the environment, the user's file
// and the machine's files, the files that count as absent, and the ca_file they name used for
// the HTTPS check against a real server on 127.0.0.1. Every file lives in a temporary folder.
#include "network/deployment_settings.h"
#include "network/score_server.h"
#include "support/https_test_server.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qendral;
using qendral::testing::HttpsTestServer;
using qendral::testing::Route;
using qendral::testing::ScopedEnv;
using qendral::testing::TemporaryFolder;

void write_file(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    chmod(file.c_str(), 0644);
}

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A user with a home folder and two machine folders, as settings_files() names them, all in a
// temporary folder.
struct SettingsTree {
    TemporaryFolder t;
    fs::path home = t.path() / "home";
    fs::path user = home / ".config/qendral-terminal/uplink.conf";
    fs::path machine_xdg = t.path() / "etc/xdg/qendral-terminal/uplink.conf";
    fs::path machine_etc = t.path() / "etc/qendral-terminal/uplink.conf";

    SettingsTree()
    {
        fs::create_directories(user.parent_path());
        chmod(home.c_str(), 0700);
    }
    SettingsFiles files() const { return {user, home, {machine_xdg, machine_etc}}; }
};

std::string describe(const LinkSettings& s)
{
    return "origin '" + s.server_origin + "', key " + (s.uplink_key.empty() ? "unset" : "'" + s.uplink_key + "'")
           + ", ca_file '" + s.ca_file + "'";
}

constexpr char KEY_A[] = "ABCD_1234_EFGH_567";
constexpr char KEY_B[] = "ZYXW_9876_VUTS_543";

TEST(SettingsFile, GivesTheUplinkSectionsValuesOfTheExactForm)
{
    struct Case {
        const char* what;
        std::string text;
        std::string origin, key, ca_file; // "{dir}": the file's folder
    };
    const std::string all = "[uplink]\norigin = https://scores.example.org:8443\nkey = " + std::string(KEY_A)
                            + "\nca_file = /srv/lab-ca.pem\n";
    const Case cases[] = {
        {"the three settings", all, "https://scores.example.org:8443", KEY_A, "/srv/lab-ca.pem"},
        {"comments and blank lines",
         "; Connects this desktop to the lab's score server.\n\n[uplink]\n; the site\norigin = "
         "https://scores.example.org\n\n"
         "key = "
             + std::string(KEY_A) + " ; from the site's settings page\n\n",
         "https://scores.example.org", KEY_A, ""},
        {"Windows line ends", "[uplink]\r\norigin = https://scores.example.org\r\nkey = " + std::string(KEY_A) + "\r\n",
         "https://scores.example.org", KEY_A, ""},
        {"no spaces, quoted values", "[uplink]\norigin=\"https://[::1]:8443\"\nkey=\"" + std::string(KEY_A) + "\"\n",
         "https://[::1]:8443", KEY_A, ""},
        {"origin alone", "[uplink]\norigin = https://127.0.0.1:9\n", "https://127.0.0.1:9", "", ""},
        {"key alone", "[uplink]\nkey = " + std::string(KEY_A) + "\n", "", KEY_A, ""},
        {"other names and sections are left alone",
         "[uplink]\nname = Lab PC 3\norigin = https://127.0.0.1:9\n[window]\nkey = " + std::string(KEY_B) + "\n",
         "https://127.0.0.1:9", "", ""},
        {"outside the section", "origin = https://127.0.0.1:9\nkey = " + std::string(KEY_A) + "\n[uplink]\n", "", "",
         ""},
        {"an empty file", "", "", "", ""},
        // A value not of the exact form counts as unset; the file's other values still count.
        {"origin with a path", "[uplink]\norigin = https://scores.example.org/wp\nkey = " + std::string(KEY_A) + "\n",
         "", KEY_A, ""},
        {"origin over http", "[uplink]\norigin = http://scores.example.org\nca_file = /srv/ca.pem\n", "", "",
         "/srv/ca.pem"},
        {"key in lower case", "[uplink]\norigin = https://127.0.0.1:9\nkey = abcd_1234_efgh_567\n",
         "https://127.0.0.1:9", "", ""},
        {"key cut short by a comment", "[uplink]\nkey = ABCD_1234;EFGH_567\n", "", "", ""},
        {"empty values", "[uplink]\norigin =\nkey =\nca_file =\n", "", "", ""},
        {"a NUL escaped into the origin", "[uplink]\norigin = \"https://127.0.0.1:9\\x0\"\n", "", "", ""},
        {"a NUL escaped into the key", "[uplink]\nkey = \"" + std::string(KEY_A) + "\\0\"\n", "", "", ""},
        {"a list, not one value", "[uplink]\norigin = https://a.example, https://b.example\nca_file = a.pem, b.pem\n",
         "", "", ""},
        {"a typed value", "[uplink]\nkey = @ByteArray(" + std::string(KEY_A) + ")\n", "", "", ""},
        // A relative ca_file lies beside the file, wherever the program was started from.
        {"relative ca_file", "[uplink]\nca_file = lab-ca.pem\n", "", "", "{dir}/lab-ca.pem"},
        {"relative ca_file upwards", "[uplink]\nca_file = ../certs/./lab-ca.pem\n", "", "",
         "{parent}/certs/lab-ca.pem"},
        {"ca_file with a quoted comma", "[uplink]\nca_file = \"/srv/lab, 3.pem\"\n", "", "", "/srv/lab, 3.pem"},
        {"ca_file in UTF-8",
         "[uplink]\nca_file = /srv/zertifikate/pr\xc3\xbc"
         "fung.pem\n",
         "", "",
         "/srv/zertifikate/pr\xc3\xbc"
         "fung.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder t;
        const fs::path file = t.path() / "conf" / "uplink.conf";
        write_file(file, c.text);
        std::string ca_file = c.ca_file;
        if (ca_file.starts_with("{dir}"))
            ca_file.replace(0, 5, file.parent_path().string());
        if (ca_file.starts_with("{parent}"))
            ca_file.replace(0, 8, t.path().string());

        const LinkSettings got = link_settings_from_file(file);
        EXPECT_EQ(got.server_origin, c.origin);
        EXPECT_EQ(got.uplink_key, c.key);
        EXPECT_EQ(got.ca_file, ca_file);
    }
}

// The INI reader is lenient: it reads what it can and reports the rest. A file with any line
// it cannot parse counts as absent, the valid lines in it included, so that a half-understood
// file never decides where the key goes.
TEST(SettingsFile, AFileThatIsNotAWellFormedSmallFileCountsAsAbsent)
{
    const std::string body = "origin = https://127.0.0.1:9\nkey = " + std::string(KEY_A) + "\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"a # comment (INI comments start with ;)", "# the lab's server\n[uplink]\n" + body},
        {"a line that is no name = value", "[uplink]\n" + body + "connect to the lab\n"},
        {"a flaw in another section, after this one", "[uplink]\n" + body + "[window]\nsize\n"},
        {"a flaw in another section, before this one", "[window]\nsize\n[uplink]\n" + body},
        {"a section header without its bracket", "[uplink\n" + body},
        {"a byte-order mark, which this reader does not take", "\xef\xbb\xbf[uplink]\n" + body},
        {"larger than a settings file", "[uplink]\n" + body + std::string(SETTINGS_FILE_MAX_BYTES, ';') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder t;
        write_file(t.path() / "uplink.conf", c.text);
        EXPECT_EQ(describe(link_settings_from_file(t.path() / "uplink.conf")), describe({}));
    }

    // Nor is anything but a regular file read: a FIFO would block the start until someone wrote.
    const TemporaryFolder t;
    fs::create_directory(t.path() / "folder.conf");
    ASSERT_EQ(mkfifo((t.path() / "fifo.conf").c_str(), 0644), 0);
    for (const char* name : {"missing.conf", "folder.conf", "fifo.conf"})
        EXPECT_EQ(describe(link_settings_from_file(t.path() / name)), describe({})) << name;

    // The largest file that is read.
    const std::string largest = "[uplink]\n" + body;
    write_file(t.path() / "largest.conf",
               largest + std::string(SETTINGS_FILE_MAX_BYTES - largest.size() - 1, ';') + "\n");
    EXPECT_EQ(link_settings_from_file(t.path() / "largest.conf").uplink_key, KEY_A);
}

// The environment, then the user's file, then the machine's files in order: first match per
// setting, a value that fails its check leaving the setting to the next source.
TEST(SettingsFile, EachSettingFromTheFirstSourceThatSetsIt)
{
    struct Case {
        const char* what;
        std::optional<std::string> env_origin, env_key, env_ca;
        std::optional<std::string> user, machine_xdg, machine_etc; // file texts; none: no file
        std::string origin, key, ca_file;
    };
    const auto conf = [](const std::string& origin, const std::string& key, const std::string& ca) {
        std::string text = "[uplink]\n";
        if (!origin.empty())
            text += "origin = " + origin + "\n";
        if (!key.empty())
            text += "key = " + key + "\n";
        if (!ca.empty())
            text += "ca_file = " + ca + "\n";
        return text;
    };
    const std::string user_all = conf("https://user.example", KEY_A, "/user/ca.pem");
    const std::string xdg_all = conf("https://xdg.example", KEY_B, "/xdg/ca.pem");
    const std::string etc_all = conf("https://etc.example", "ETC_KEY_0123456789", "/etc/ca.pem");
    const auto none = std::nullopt;
    const Case cases[] = {
        {"nothing anywhere", none, none, none, none, none, none, "", "", ""},
        {"the environment alone", "https://env.example", "ENV_KEY_0123456789", "env-ca.pem", none, none, none,
         "https://env.example", "ENV_KEY_0123456789", "env-ca.pem"},
        {"the user's file alone", none, none, none, user_all, none, none, "https://user.example", KEY_A,
         "/user/ca.pem"},
        {"the XDG machine file alone", none, none, none, none, xdg_all, none, "https://xdg.example", KEY_B,
         "/xdg/ca.pem"},
        {"/etc alone", none, none, none, none, none, etc_all, "https://etc.example", "ETC_KEY_0123456789",
         "/etc/ca.pem"},
        {"the environment over every file", "https://env.example", "ENV_KEY_0123456789", "env-ca.pem", user_all,
         xdg_all, etc_all, "https://env.example", "ENV_KEY_0123456789", "env-ca.pem"},
        {"the user's file over the machine's", none, none, none, user_all, xdg_all, etc_all, "https://user.example",
         KEY_A, "/user/ca.pem"},
        {"the XDG folders over /etc", none, none, none, none, xdg_all, etc_all, "https://xdg.example", KEY_B,
         "/xdg/ca.pem"},
        {"each setting from another source", "https://env.example", none, none, conf("", KEY_A, ""),
         conf("https://xdg.example", KEY_B, "/xdg/ca.pem"), etc_all, "https://env.example", KEY_A, "/xdg/ca.pem"},
        {"an empty variable is unset", "", "", "", user_all, none, none, "https://user.example", KEY_A, "/user/ca.pem"},
        {"a malformed variable is unset", "https://env.example/", "env_key_0123456789", none, user_all, none, none,
         "https://user.example", KEY_A, "/user/ca.pem"},
        {"a malformed value in the user's file is unset", none, none, none,
         conf("https://user.example:0", "TOO_SHORT", ""), xdg_all, none, "https://xdg.example", KEY_B, "/xdg/ca.pem"},
        {"a malformed user file is absent", none, none, none, "# lab\n" + user_all, xdg_all, none,
         "https://xdg.example", KEY_B, "/xdg/ca.pem"},
        {"a malformed machine file is absent", none, none, none, none, "[uplink\n" + xdg_all, etc_all,
         "https://etc.example", "ETC_KEY_0123456789", "/etc/ca.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto env = [](const char* name, const std::optional<std::string>& value) {
            return value ? ScopedEnv(name, *value) : ScopedEnv(name, std::nullopt);
        };
        const ScopedEnv origin = env("QENDRAL_SERVER_ORIGIN", c.env_origin);
        const ScopedEnv key = env("QENDRAL_UPLINK_KEY", c.env_key);
        const ScopedEnv ca = env("SSL_CERT_FILE", c.env_ca);
        const SettingsTree tree;
        if (c.user)
            write_file(tree.user, *c.user);
        if (c.machine_xdg)
            write_file(tree.machine_xdg, *c.machine_xdg);
        if (c.machine_etc)
            write_file(tree.machine_etc, *c.machine_etc);

        const LinkSettings got = read_link_settings(tree.files());
        EXPECT_EQ(got.server_origin, c.origin);
        EXPECT_EQ(got.uplink_key, c.key);
        EXPECT_EQ(got.ca_file, c.ca_file);
        EXPECT_EQ(std::getenv("QENDRAL_UPLINK_KEY"), nullptr);
    }
}

// A user file that somebody else could have written is not the user's: its settings are
// ignored and the machine's count, as if it were not there.
TEST(SettingsFile, AUserFileAnotherUserMayWriteIsIgnored)
{
    const std::string user = "[uplink]\norigin = https://elsewhere.example\nkey = " + std::string(KEY_A) + "\n";
    const std::string machine = "[uplink]\norigin = https://lab.example\n";
    struct Case {
        const char* what;
        void (*change)(const SettingsTree&);
        bool needs_root;
    };
    const Case cases[] = {
        {"world-writable", [](const SettingsTree& t) { chmod(t.user.c_str(), 0666); }, false},
        {"in a world-writable folder", [](const SettingsTree& t) { chmod(t.user.parent_path().c_str(), 0777); }, false},
        {"below a world-writable home folder", [](const SettingsTree& t) { chmod(t.home.c_str(), 0777); }, false},
        {"owned by another user", [](const SettingsTree& t) { ASSERT_EQ(chown(t.user.c_str(), 65534, -1), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0)
            continue; // giving a file away needs root; the platform tests say so
        const SettingsTree tree;
        write_file(tree.user, user);
        write_file(tree.machine_etc, machine);
        ASSERT_EQ(link_settings_from_files(tree.files()).server_origin, "https://elsewhere.example");
        c.change(tree);
        const LinkSettings got = link_settings_from_files(tree.files());
        EXPECT_EQ(got.server_origin, "https://lab.example");
        EXPECT_EQ(got.uplink_key, "");
    }
}

// A file the program cannot read counts as absent and the next file is read. Root reads every
// file, so as root the reading runs in a child process as nobody.
TEST(SettingsFile, AnUnreadableFileCountsAsAbsent)
{
    const SettingsTree tree;
    write_file(tree.machine_xdg, "[uplink]\norigin = https://unreadable.example\n");
    write_file(tree.machine_etc, "[uplink]\norigin = https://lab.example\n");
    chmod(tree.machine_xdg.c_str(), 0);
    const bool as_root = geteuid() == 0;
    if (as_root) {
        // nobody walks the folders (0755) but cannot read the file (0000, root's).
        for (fs::path p = tree.machine_xdg.parent_path(); p != tree.t.path().parent_path(); p = p.parent_path())
            chmod(p.c_str(), 0755);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (as_root && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        const bool readable = std::ifstream(tree.machine_xdg).good();
        const LinkSettings got = link_settings_from_files(tree.files());
        _exit(readable ? 3 : got.server_origin == "https://lab.example" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody, 3: the file was readable after all, "
                                         "1: the settings were not the next file's";
}

// The program only reads its settings files: nothing in their folders changes, no lock file,
// no backup, no rewritten file.
TEST(SettingsFile, TheFilesAreOnlyRead)
{
    const SettingsTree tree;
    const std::string text =
        "; the lab\n[uplink]\norigin = https://lab.example\nkey = " + std::string(KEY_A) + "\n; nothing else\n";
    write_file(tree.user, text);
    write_file(tree.machine_etc, text);
    const auto listing = [&] {
        std::set<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(tree.t.path()))
            entries.insert(entry.path().string() + " "
                           + std::to_string(entry.last_write_time().time_since_epoch().count()));
        return entries;
    };
    const auto before = listing();
    ASSERT_EQ(link_settings_from_files(tree.files()).uplink_key, KEY_A);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read_file(tree.user), text);
    EXPECT_EQ(read_file(tree.machine_etc), text);
}

// The ca_file a settings file names is the one the HTTPS check trusts: against a server whose
// certificate only that CA signs, the version comes through with it and not without it.
TEST(SettingsFile, TheCaFileItNamesIsTrustedForTheHttpsCheck)
{
    const HttpsTestServer server({{"/version.txt", Route{200, "1.2\n"}}});
    const HttpsTestServer other({{"/version.txt", Route{200, "9.9\n"}}}); // another CA altogether
    struct Case {
        const char* what;
        std::string user, machine;
        std::optional<std::string> env_ca;
        bool answered;
    };
    const std::string origin = "origin = " + server.origin() + "\n";
    const Case cases[] = {
        {"beside the user's file", "[uplink]\n" + origin + "ca_file = server-ca.pem\n", "", std::nullopt, true},
        {"the origin from the user's file, the CA from the machine's", "[uplink]\n" + origin,
         "[uplink]\nca_file = " + server.ca_file() + "\n", std::nullopt, true},
        {"no ca_file: the system's authorities, which do not know the test CA", "[uplink]\n" + origin, "", std::nullopt,
         false},
        {"SSL_CERT_FILE comes first", "[uplink]\n" + origin + "ca_file = server-ca.pem\n", "", other.ca_file(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv env_ca =
            c.env_ca ? ScopedEnv("SSL_CERT_FILE", *c.env_ca) : ScopedEnv("SSL_CERT_FILE", std::nullopt);
        const ScopedEnv env_origin("QENDRAL_SERVER_ORIGIN", std::nullopt);
        const SettingsTree tree;
        write_file(tree.user, c.user);
        fs::copy_file(server.ca_file(), tree.user.parent_path() / "server-ca.pem");
        if (!c.machine.empty())
            write_file(tree.machine_etc, c.machine);

        const LinkSettings settings = read_link_settings(tree.files());
        ASSERT_EQ(settings.server_origin, server.origin());
        const VersionStatus status = check_for_updates(settings);
        EXPECT_EQ(status.is_current, !c.answered);
        EXPECT_EQ(status.latest, c.answered ? "1.2" : CURRENT_VERSION);
    }
}

// What the program reads when it starts: a user's file alone, no variable set, read before
// main() and so before Qt's application object. Both exchanges use the file's origin, key and
// CA, and the key is neither in the environment a child inherits nor in anything printed.
TEST(SettingsAtStartUp, TheUsersFileIsReadBeforeMainAndItsKeyReachesNoChild)
{
    const HttpsTestServer server({{"/version.txt", Route{200, "1.2\n"}},
                                  {qendral::testing::score_path, Route{200, "{\"id\": 1, \"rank\": 1}"}}});
    const SettingsTree tree;
    write_file(tree.user, "[uplink]\norigin = " + server.origin() + "\nkey = " + KEY_A + "\nca_file = server-ca.pem\n");
    fs::copy_file(server.ca_file(), tree.user.parent_path() / "server-ca.pem");

    qendral::testing::ChildProcess probe(
        {"sh", "-c", "exec \"$@\" 2>&1", "sh", "env", "-u", "QENDRAL_SERVER_ORIGIN", "-u", "QENDRAL_UPLINK_KEY", "-u",
         "SSL_CERT_FILE", "-u", "XDG_CONFIG_HOME", "HOME=" + tree.home.string(),
         "XDG_CONFIG_DIRS=" + (tree.t.path() / "etc/xdg").string(), QENDRAL_SETTINGS_PROBE});
    std::vector<std::string> output;
    while (auto line = probe.read_line(std::chrono::seconds(30)))
        output.push_back(*line);
    const auto printed = [&](const std::string& line) {
        return std::find(output.begin(), output.end(), line) != output.end();
    };
    EXPECT_TRUE(printed("latest: 1.2"));
    EXPECT_TRUE(printed("uplink: sent"));
    ASSERT_TRUE(printed("HOME=" + tree.home.string())) << "the child's environment was not read";
    for (const std::string& line : output)
        EXPECT_EQ(line.find(KEY_A), std::string::npos) << line;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request_line, "GET /version.txt HTTP/1.1");
    EXPECT_TRUE(requests[1].request_line.starts_with("POST /wp-json/qendral/v1/submit-score "));
    EXPECT_EQ(requests[1].header("X-Qendral-Key"), KEY_A);
}

} // namespace
