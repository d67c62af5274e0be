// Where the settings files are looked for on Linux, and which user file is trusted: the XDG base
// directory rules, and the ownership check ssh makes of its files, over fixture folders.
#include "platform/linux/xdg_settings_files.h"
#include "support/scoped_env.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qendral::SettingsFiles;
using qendral::testing::ScopedEnv;
using qendral::testing::TemporaryFolder;

ScopedEnv env_or_unset(const char* name, const std::optional<std::string>& value)
{
    return value ? ScopedEnv(name, *value) : ScopedEnv(name, std::nullopt);
}

// "{t}" in `text` stands for the test's folder.
std::string in(const fs::path& t, std::string text)
{
    for (auto at = text.find("{t}"); at != std::string::npos; at = text.find("{t}"))
        text.replace(at, 3, t.string());
    return text;
}

fs::path home_from_password_database()
{
    const passwd* account = getpwuid(getuid());
    return account ? fs::path(account->pw_dir) : fs::path();
}

TEST(SettingsFiles, FollowTheXdgBaseDirectoryRules)
{
    const fs::path passwd_home = home_from_password_database();
    ASSERT_FALSE(passwd_home.empty());
    struct Case {
        const char* what;
        std::optional<std::string> home, config_home, config_dirs;
        std::string user, expected_home;
        std::vector<std::string> machine;
    };
    const std::string default_user = "{t}/home/.config/qendral-terminal/uplink.conf";
    const std::vector<std::string> default_machine = {"{t}/etc/xdg/qendral-terminal/uplink.conf",
                                                      "{t}/etc/qendral-terminal/uplink.conf"};
    const std::string passwd_user = (passwd_home / ".config/qendral-terminal/uplink.conf").string();
    const Case cases[] = {
        {"HOME alone", "{t}/home", std::nullopt, std::nullopt, default_user, "{t}/home", default_machine},
        {"XDG_CONFIG_HOME", "{t}/home", "{t}/cfg", std::nullopt, "{t}/cfg/qendral-terminal/uplink.conf", "{t}/home",
         default_machine},
        {"relative XDG_CONFIG_HOME is ignored", "{t}/home", "cfg", std::nullopt, default_user, "{t}/home",
         default_machine},
        {"empty XDG_CONFIG_HOME", "{t}/home", "", std::nullopt, default_user, "{t}/home", default_machine},
        {"XDG_CONFIG_DIRS in order",
         "{t}/home",
         std::nullopt,
         "{t}/b:{t}/a",
         default_user,
         "{t}/home",
         {"{t}/b/qendral-terminal/uplink.conf", "{t}/a/qendral-terminal/uplink.conf",
          "{t}/etc/qendral-terminal/uplink.conf"}},
        {"empty and relative entries of XDG_CONFIG_DIRS are skipped",
         "{t}/home",
         std::nullopt,
         ":{t}/a::rel:{t}/b:",
         default_user,
         "{t}/home",
         {"{t}/a/qendral-terminal/uplink.conf", "{t}/b/qendral-terminal/uplink.conf",
          "{t}/etc/qendral-terminal/uplink.conf"}},
        {"empty XDG_CONFIG_DIRS", "{t}/home", std::nullopt, "", default_user, "{t}/home", default_machine},
        {"no HOME: the password database's", std::nullopt, std::nullopt, std::nullopt, passwd_user,
         passwd_home.string(), default_machine},
        {"relative HOME: the password database's", "home", std::nullopt, std::nullopt, passwd_user,
         passwd_home.string(), default_machine},
        {"no HOME, XDG_CONFIG_HOME", std::nullopt, "{t}/cfg", std::nullopt, "{t}/cfg/qendral-terminal/uplink.conf",
         passwd_home.string(), default_machine},
    };
    const TemporaryFolder t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto with_t = [&](const std::optional<std::string>& v) {
            return v ? std::optional<std::string>(in(t.path(), *v)) : std::nullopt;
        };
        const ScopedEnv home = env_or_unset("HOME", with_t(c.home));
        const ScopedEnv config_home = env_or_unset("XDG_CONFIG_HOME", with_t(c.config_home));
        const ScopedEnv config_dirs = env_or_unset("XDG_CONFIG_DIRS", with_t(c.config_dirs));

        const SettingsFiles files = qendral::xdg_settings_files("uplink.conf", t.path() / "etc");
        EXPECT_EQ(files.user, fs::path(in(t.path(), c.user)));
        EXPECT_EQ(files.home, fs::path(in(t.path(), c.expected_home)));
        std::vector<fs::path> machine;
        for (const std::string& m : c.machine)
            machine.emplace_back(in(t.path(), m));
        EXPECT_EQ(files.machine, machine);
    }
}

TEST(SettingsFiles, TheProgramReadsTheMachinesFilesFromEtc)
{
    const ScopedEnv config_dirs("XDG_CONFIG_DIRS", std::nullopt);
    const std::vector<fs::path> machine = {"/etc/xdg/qendral-terminal/uplink.conf",
                                           "/etc/qendral-terminal/uplink.conf"};
    EXPECT_EQ(qendral::settings_files("uplink.conf").machine, machine);
}

// A user file as a user makes it: ~/.config/qendral-terminal/uplink.conf, with the home folder
// inside a folder anybody may write (as /tmp or a badly kept /home would be), which the check
// must not look at.
struct UserFile {
    TemporaryFolder t;
    fs::path open = t.path() / "open";
    fs::path home = open / "home";
    fs::path folder = home / ".config" / "qendral-terminal";
    fs::path file = folder / "uplink.conf";

    UserFile()
    {
        fs::create_directories(folder);
        chmod(open.c_str(), 0777);
        chmod(home.c_str(), 0700);
        chmod((home / ".config").c_str(), 0700);
        chmod(folder.c_str(), 0755);
        write(file);
    }

    static void write(const fs::path& path)
    {
        std::ofstream(path) << "[uplink]\norigin = https://127.0.0.1:9\n";
        chmod(path.c_str(), 0644);
    }
};

TEST(UserFileCheck, OnlyAFileNobodyElseMayChangeIsTheUsers)
{
    const group* nogroup = getgrnam("nogroup");
    const passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nogroup && nobody);
    const gid_t shared_group = nogroup->gr_gid; // nobody's primary group: not the user's alone
    const uid_t other_user = nobody->pw_uid;

    struct Case {
        const char* what;
        std::function<void(UserFile&)> change;
        bool trusted;
        bool needs_root = false; // giving a file away, or to a group one is not in
        std::function<fs::path(const UserFile&)> home = [](const UserFile& u) { return u.home; };
    };
    const Case cases[] = {
        {"as made", [](UserFile&) {}, true},
        {"world-writable file", [](UserFile& u) { chmod(u.file.c_str(), 0646); }, false},
        {"world-writable folder", [](UserFile& u) { chmod(u.folder.c_str(), 0757); }, false},
        {"world-writable .config", [](UserFile& u) { chmod((u.home / ".config").c_str(), 0707); }, false},
        {"world-writable home folder", [](UserFile& u) { chmod(u.home.c_str(), 0707); }, false},
        {"file writable by a group others are in",
         [&](UserFile& u) {
             chown(u.file.c_str(), -1, shared_group);
             chmod(u.file.c_str(), 0664);
         },
         false, true},
        {"folder writable by a group others are in",
         [&](UserFile& u) {
             chown(u.folder.c_str(), -1, shared_group);
             chmod(u.folder.c_str(), 0775);
         },
         false, true},
        {"file of a group others are in, not group-writable",
         [&](UserFile& u) { chown(u.file.c_str(), -1, shared_group); }, true, true},
        {"file owned by another user", [&](UserFile& u) { chown(u.file.c_str(), other_user, -1); }, false, true},
        {"folder owned by another user", [&](UserFile& u) { chown(u.folder.c_str(), other_user, -1); }, false, true},
        {"home owned by another user", [&](UserFile& u) { chown(u.home.c_str(), other_user, -1); }, false, true},
        {"no file", [](UserFile& u) { fs::remove(u.file); }, false},
        {"a folder in its place",
         [](UserFile& u) {
             fs::remove(u.file);
             fs::create_directory(u.file);
             chmod(u.file.c_str(), 0755);
         },
         false},
        {"a FIFO in its place",
         [](UserFile& u) {
             fs::remove(u.file);
             mkfifo(u.file.c_str(), 0644);
         },
         false},
        {"a link to a file in a world-writable folder",
         [](UserFile& u) {
             fs::remove(u.file);
             UserFile::write(u.open / "uplink.conf");
             fs::create_symlink(u.open / "uplink.conf", u.file);
         },
         false},
        {"a link to a file elsewhere in the home folder",
         [](UserFile& u) {
             fs::remove(u.file);
             UserFile::write(u.home / "uplink.conf");
             fs::create_symlink(u.home / "uplink.conf", u.file);
         },
         true},
        {"a file outside the home folder, below a world-writable folder",
         [](UserFile& u) { fs::create_directory(u.t.path() / "another-home"); }, false, false,
         [](const UserFile& u) { return u.t.path() / "another-home"; }},
        {"the home folder named through a link",
         [](UserFile& u) { fs::create_directory_symlink(u.home, u.t.path() / "home-link"); }, true, false,
         [](const UserFile& u) { return u.t.path() / "home-link"; }},
        {"no home folder: checked up to the root", [](UserFile&) {}, false, false,
         [](const UserFile&) { return fs::path(); }},
    };
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) {
            skipped.push_back(c.what);
            continue;
        }
        UserFile u;
        c.change(u);
        EXPECT_EQ(qendral::only_user_may_change(u.file, c.home(u)), c.trusted);
    }

    if (!skipped.empty()) {
        std::string names;
        for (const auto& s : skipped)
            names += "\n  " + s;
        GTEST_SKIP() << "not run here (they need root, or a private group):" << names;
    }
}

} // namespace

namespace {

// Runs `check` in a child process that sees `passwd` and `group` as /etc/passwd and /etc/group
// (bound over them in a mount namespace of its own, which needs root). Its answer; nothing when
// the namespace could not be made.
std::optional<bool> with_account_files(const std::string& passwd, const std::string& group,
                                       const std::function<bool()>& check)
{
    const TemporaryFolder t;
    std::ofstream(t.path() / "passwd") << passwd;
    std::ofstream(t.path() / "group") << group;
    const pid_t pid = fork();
    if (pid == 0) {
        const bool isolated = unshare(CLONE_NEWNS) == 0
                              && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                              && mount((t.path() / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0
                              && mount((t.path() / "group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
        _exit(!isolated ? 2 : check() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 1;
}

// Systems with user private groups make files and folders writable by the user's own group,
// which lets nobody else in; a group anybody else belongs to, as a member or as the primary
// group of another account, does.
TEST(UserFileCheck, AGroupWritableFileIsTheUsersWhenTheGroupHasNoOtherMember)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "binding account files over /etc needs root";
    const passwd* me = getpwuid(getuid());
    ASSERT_TRUE(me);
    const std::string name = me->pw_name;
    const std::string uid = std::to_string(me->pw_uid);
    const std::string me_line = name + ":x:" + uid + ":4242::/nonexistent:/bin/false\n";
    struct Case {
        const char* what;
        std::string passwd, group;
        bool trusted;
    };
    const Case cases[] = {
        {"the user's primary group, nobody else's", me_line, "lab:x:4242:\n", true},
        {"listing the user alone", me_line, "lab:x:4242:" + name + "\n", true},
        {"a group the user is listed in alone, not the primary",
         name + ":x:" + uid + ":4243::/nonexistent:/bin/false\n", "lab:x:4242:" + name + "\nmine:x:4243:\n", true},
        {"also another account's primary group", me_line + "pat:x:4711:4242::/nonexistent:/bin/false\n",
         "lab:x:4242:\n", false},
        {"listing another member too", me_line + "pat:x:4711:4711::/nonexistent:/bin/false\n",
         "lab:x:4242:" + name + ",pat\n", false},
        {"listing another member only", me_line + "pat:x:4711:4711::/nonexistent:/bin/false\n",
         "lab:x:4242:pat\nmine:x:4243:\n", false},
        {"a group the user is not in", name + ":x:" + uid + ":4243::/nonexistent:/bin/false\n",
         "lab:x:4242:\nmine:x:4243:\n", false},
        {"a group the account files do not know", me_line, "other:x:4243:\n", false},
    };
    for (const Case& c : cases) {
        for (const bool on_folder : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (on_folder ? ", on the folder" : ", on the file"));
            UserFile u;
            const fs::path& target = on_folder ? u.folder : u.file;
            ASSERT_EQ(chown(target.c_str(), -1, 4242), 0);
            chmod(target.c_str(), on_folder ? 0775 : 0664);
            const auto trusted =
                with_account_files(c.passwd, c.group, [&] { return qendral::only_user_may_change(u.file, u.home); });
            if (!trusted)
                GTEST_SKIP() << "no mount namespace here";
            EXPECT_EQ(*trusted, c.trusted);
        }
    }
}

} // namespace
