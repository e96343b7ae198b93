/*
 * Runs config::read_configuration against throwaway installations under /tmp. Each installation
 * has a registry folder, named by the KORVADEX_REGISTRY variable and holding path2exe, whose first
 * line names an install folder; the reader looks there for system.cfg or KORVADEX.cfg.
 * Installation builds this tree and sends the frame's output to a memory stream. On destruction it
 * checks that the reader wrote nothing and removes the tree. read_with wraps one installation
 * around a given KORVADEX.cfg text. The tests cover failure codes 14 (registry key) and 13
 * (configuration file) with their exact messages, and how each setting line is parsed, bounded,
 * defaulted and overridden.
 */
#include "common/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cgi_frame.h"

namespace {

// A temporary installation: a registry directory and an install directory.
// The reader's message is kept; the response must stay empty, since the
// reader writes nothing itself.
struct Installation {
  // root is the folder made by mkdtemp; registry and install are its two subfolders, so one
  // removal of root clears everything a case made.
  std::string root, registry, install;
  // Filled through read_configuration's second argument; the tests compare it with the exact error
  // text.
  std::string message;
  // data and size belong to open_memstream; size holds the bytes written only after a flush.
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = nullptr;

  Installation() {
    // mkdtemp rewrites the six X in place, so the pattern must be a writable array rather than a
    // pointer to a literal.
    char pattern[] = "/tmp/korvadex-config-XXXXXX";
    root = mkdtemp(pattern);
    registry = root + "/registry";
    install = root + "/install";
    mkdir(registry.c_str(), 0755);
    mkdir(install.c_str(), 0755);
    // The reader takes the first line, so the trailing newline is not part of the path.
    set_path2exe(install + "\n");
    // The final 1 overwrites any value left by an earlier installation in the same process.
    setenv("KORVADEX_REGISTRY", registry.c_str(), 1);
    out = open_memstream(&data, &size);
    frame::set_output(out);
    // The state is reset before it is raised, because a set never lowers the state and an earlier
    // test may have left it high.
    frame::reset_for_test();
    frame::set_document_state(frame::kStateHeader);
  }
  ~Installation() {
    // Without this flush, size may not yet count bytes the reader wrote.
    std::fflush(out);
    EXPECT_EQ(0u, size) << "the reader wrote to the response";
    // The frame is detached before the stream is closed, so it never holds a closed stream.
    frame::set_output(nullptr);
    std::fclose(out);
    std::free(data);
    // The root is single-quoted for the shell; mkdtemp's fill adds no quote characters.
    std::string command = "rm -rf '" + root + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
    unsetenv("KORVADEX_REGISTRY");
  }
  // The text is written verbatim, so callers choose the line end; FileChoiceAndRedirection passes
  // a final separator and CRLF.
  void set_path2exe(const std::string& text) {
    write_file(registry + "/path2exe", text);
  }
  static void write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT_NE in a void helper returns from this helper only; the calling test goes on.
    ASSERT_NE(nullptr, f) << path;
    // The "wb" mode truncates, so an empty text leaves an existing but empty file.
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // Reads the configuration of this installation.
  int read(config::Settings* settings) {
    return config::read_configuration(settings, &message);
  }
};

// Code 14 with two messages: a missing registry folder, and a folder without a readable path2exe.
TEST(Configuration, InstallationKeyFailures) {
  {
    Installation inst;
    // The variable is pointed at a folder that does not exist, replacing the one set by the
    // constructor.
    setenv("KORVADEX_REGISTRY", (inst.root + "/none").c_str(), 1);
    config::Settings s;
    EXPECT_EQ(14, inst.read(&s));
    EXPECT_EQ("Could not find KORVADEX in Registry\n", inst.message);
    // The hint names the key's file, whichever folder the key is.
    EXPECT_EQ("create " + inst.root +
                  "/none/path2exe holding the installation directory on its"
                  " first line",
              config::installation_key_hint());
    // With the variable unset, the hint falls back to /etc/korvadex.
    unsetenv("KORVADEX_REGISTRY");
    EXPECT_EQ(std::string("create /etc/korvadex/path2exe holding the "
                          "installation directory on its first line"),
              config::installation_key_hint());
  }
  {
    Installation inst;
    // The registry folder exists but the key file does not, which gives a message naming path2exe.
    unlink((inst.registry + "/path2exe").c_str());
    config::Settings s;
    EXPECT_EQ(14, inst.read(&s));
    EXPECT_EQ("Could not find KORVADEX path2exe in Registry\n", inst.message);
  }
  {
    // A value that is a directory cannot be read.
    Installation inst;
    unlink((inst.registry + "/path2exe").c_str());
    mkdir((inst.registry + "/path2exe").c_str(), 0755);
    config::Settings s;
    EXPECT_EQ(14, inst.read(&s));
    EXPECT_EQ("Could not find KORVADEX path2exe in Registry\n", inst.message);
  }
}

// Code 13: no configuration file, an empty or unreadable one, or one without a usable configdir.
TEST(Configuration, ConfigurationFileFailures) {
  {
    Installation inst;
    config::Settings s;
    // The install folder is empty, so both file names are missing.
    EXPECT_EQ(13, inst.read(&s));
    EXPECT_EQ(
        "Neither the system wide configuration file 'system.cfg'<br>\n"
        "nor the application specific configuration file 'KORVADEX.cfg'<br>\n"
        " were found in directory " + inst.install + "/. Exiting\n",
        inst.message);
  }
  {
    // After a redirection to a missing file the message still names the
    // installation directory.
    Installation inst;
    Installation::write_file(inst.install + "/KORVADEX.cfg",
                             "> " + inst.root + "/missing.cfg\n");
    config::Settings s;
    EXPECT_EQ(13, inst.read(&s));
    EXPECT_NE(std::string::npos,
              inst.message.find(" were found in directory " + inst.install +
                                 "/. Exiting\n"));
  }
  {
    Installation inst;
    // An empty file gets its own message, apart from a missing file.
    Installation::write_file(inst.install + "/KORVADEX.cfg", "");
    config::Settings s;
    EXPECT_EQ(13, inst.read(&s));
    EXPECT_EQ("Config file " + inst.install + "/KORVADEX.cfg empty. Exiting\n",
              inst.message);
  }
  {
    Installation inst;
    // None of these lines counts: keys are case-sensitive, a bare key has no value, and # starts a
    // comment.
    Installation::write_file(inst.install + "/KORVADEX.cfg",
                             "Configdir /x\nconfigdir\n#configdir /y\n"
                             "company_html <b>x</b>\n");
    config::Settings s;
    EXPECT_EQ(13, inst.read(&s));
    EXPECT_EQ("Config directory not specified in config file. Exiting\n",
              inst.message);
  }
  {
    // An empty value does not become the root directory.
    Installation inst;
    // The value after the single space is empty, so it is rejected rather than made into "/".
    Installation::write_file(inst.install + "/KORVADEX.cfg", "configdir \n");
    config::Settings s;
    EXPECT_EQ(13, inst.read(&s));
  }
  {
    // A configuration file that cannot be opened (a directory).
    Installation inst;
    // A directory named system.cfg is taken as present, so opening it fails and the message names
    // that path.
    mkdir((inst.install + "/system.cfg").c_str(), 0755);
    config::Settings s;
    EXPECT_EQ(13, inst.read(&s));
    EXPECT_EQ("Could not open " + inst.install + "/system.cfg\n", inst.message);
  }
  {
    // A redirection to a device is refused rather than read forever.
    Installation inst;
    // The open of a redirection target fails for a device, giving the same message as any
    // unopenable file.
    Installation::write_file(inst.install + "/KORVADEX.cfg", "> /dev/zero\n");
    config::Settings s;
    EXPECT_EQ(13, inst.read(&s));
    EXPECT_EQ("Could not open /dev/zero\n", inst.message);
  }
}

// Reads a KORVADEX.cfg holding |content| and returns the settings.
config::Settings read_with(const std::string& content, int* code,
                           std::string* output = nullptr) {
  // Each call builds and removes a fresh installation, so no case sees another's files.
  Installation inst;
  Installation::write_file(inst.install + "/KORVADEX.cfg", content);
  config::Settings s;
  *code = inst.read(&s);
  // The message is optional; callers that pass null ignore it.
  if (output) *output = inst.message;
  return s;
}

// A key is followed by exactly one space and the rest of the line is its value, minus a CR. One /
// is added unless the value already ends in one. The last valid line wins, and # comments only at
// line start. For example, "configdir  /maps" yields the value " /maps", and then " /maps/".
TEST(Configuration, SettingLines) {
  struct Case {
    std::string content;
    std::string configdir, company_html, passwords;
  } cases[] = {
      {"configdir /maps\n", "/maps/", "", ""},
      {"configdir /maps/\n", "/maps/", "", ""},
      {"configdir /maps\r\ncompany_html <i>NOC</i>\r\n", "/maps/", "<i>NOC</i>",
       ""},
      {"configdir  /maps\n", " /maps/", "", ""},
      {"configdir /a\nconfigdir /b\n", "/b/", "", ""},
      {"# comment\n#configdir /x\nconfigdir /a # not a comment\n",
       "/a # not a comment/", "", ""},
      {"CONFIGDIR /x\nconfigdir/y\nconfigdir /z\n", "/z/", "", ""},
      {"\n\nconfigdir /a\npasswords s3cret \ncompany_html a, b\n", "/a/",
       "a, b", "s3cret "},
      {"configdir /a\nx", "/a/", "", ""},
      // No line end on the last line.
      {"configdir /a", "/a/", "", ""},
  };
  for (const Case& c : cases) {
    int code = -1;
    // The "unset" start shows that a successful read clears the message to empty.
    std::string message = "unset";
    config::Settings s = read_with(c.content, &code, &message);
    EXPECT_EQ(0, code) << c.content;
    EXPECT_EQ("", message) << c.content;
    EXPECT_EQ(c.configdir, s.configdir) << c.content;
    EXPECT_EQ(c.company_html, s.company_html) << c.content;
    EXPECT_EQ(c.passwords, s.passwords) << c.content;
  }
}

// picture_dir and picture_url get a separator added and have defaults; viewer_url is kept as
// written, without a separator.
TEST(Configuration, EditorSettingsHaveDefaultsAndEndInASeparator) {
  struct Case {
    std::string content;
    std::string picture_dir, picture_url, viewer_url;
  } cases[] = {
      {"configdir /m\n", config::kDefaultPictureDir, config::kDefaultPictureUrl, ""},
      {"configdir /m\npicture_dir /srv/pics\npicture_url /pics\n", "/srv/pics/",
       "/pics/", ""},
      {"configdir /m\npicture_dir /srv/pics/\r\nviewer_url /cgi-bin/view.exe\r\n",
       "/srv/pics/", config::kDefaultPictureUrl, "/cgi-bin/view.exe"},
      // An empty value keeps the default rather than naming the root.
      {"configdir /m\npicture_dir \npicture_url \n", config::kDefaultPictureDir,
       config::kDefaultPictureUrl, ""},
      {"configdir /m\n#picture_dir /x\nPICTURE_DIR /y\n", config::kDefaultPictureDir,
       config::kDefaultPictureUrl, ""},
  };
  for (const Case& c : cases) {
    int code = -1;
    config::Settings s = read_with(c.content, &code);
    EXPECT_EQ(0, code) << c.content;
    EXPECT_EQ(c.picture_dir, s.picture_dir) << c.content;
    EXPECT_EQ(c.picture_url, s.picture_url) << c.content;
    EXPECT_EQ(c.viewer_url, s.viewer_url) << c.content;
  }
}

// Only digits from 0 to 1000 are accepted; a rejected line leaves the earlier value, so "history
// 4" then "history x" gives 4.
TEST(Configuration, HistoryKey) {
  const struct {
    std::string lines;
    int history;
  } cases[] = {
      {"", config::kDefaultHistory},
      {"history 0\n", 0},
      {"history 5\r\n", 5},
      {"history 1000\n", 1000},
      {"history 7\nhistory 3\n", 3},
      // Not a whole number from 0 to 1000: the default stands.
      {"history 1001\n", config::kDefaultHistory},
      {"history -1\n", config::kDefaultHistory},
      {"history abc\n", config::kDefaultHistory},
      {"history \n", config::kDefaultHistory},
      {"history 5 \n", config::kDefaultHistory},
      {"history 4\nhistory x\n", 4},
      {"History 4\n", config::kDefaultHistory},
  };
  for (const auto& c : cases) {
    int code = -1;
    std::string message;
    // The configdir line lets the read succeed, so only the key under test varies.
    const config::Settings s = read_with("configdir /a\n" + c.lines, &code, &message);
    EXPECT_EQ(0, code) << c.lines;
    EXPECT_EQ(c.history, s.history) << c.lines;
  }
}

// Only the exact value "on" sets wall, and the last wall line decides.
TEST(Configuration, WallKey) {
  const struct {
    std::string lines;
    bool wall;
  } cases[] = {
      {"", false},
      {"wall on\n", true},
      {"wall on\r\n", true},
      {"wall off\n", false},
      {"wall on\nwall off\n", false},
      {"wall off\nwall on\n", true},
      // Only "on" turns it on.
      {"wall yes\n", false},
      {"wall On\n", false},
      {"wall on \n", false},
      {"wall \n", false},
      {"Wall on\n", false},
      {"wallon\n", false},
  };
  for (const auto& c : cases) {
    int code = -1;
    std::string message;
    const config::Settings s = read_with("configdir /a\n" + c.lines, &code, &message);
    EXPECT_EQ(0, code) << c.lines;
    EXPECT_EQ(c.wall, s.wall) << c.lines;
  }
}

// history_size takes 1 to 1000000 and history_deleted_days 0 to 3650. editor_without_login is true
// only for an exact "yes". A rejected or overflowing number keeps the default.
TEST(Configuration, HistoryBoundsAndLoginKeys) {
  const struct {
    std::string lines;
    long long megabytes;
    int days;
    bool without_login;
  } cases[] = {
      {"", config::kDefaultHistoryMegabytes, config::kDefaultDeletedDays, false},
      {"history_size 5\r\n", 5, config::kDefaultDeletedDays, false},
      {"history_size 1000000\n", 1000000, config::kDefaultDeletedDays, false},
      // No cap of nothing, nor beyond a terabyte, nor a word: the default.
      {"history_size 0\n", config::kDefaultHistoryMegabytes, config::kDefaultDeletedDays, false},
      {"history_size 1000001\n", config::kDefaultHistoryMegabytes, config::kDefaultDeletedDays,
       false},
      {"history_size 99999999999999999999\n", config::kDefaultHistoryMegabytes,
       config::kDefaultDeletedDays, false},
      {"history_size -5\n", config::kDefaultHistoryMegabytes, config::kDefaultDeletedDays, false},
      {"history_deleted_days 0\n", config::kDefaultHistoryMegabytes, 0, false},
      {"history_deleted_days 9\nhistory_deleted_days 7\n", config::kDefaultHistoryMegabytes, 7, false},
      {"history_deleted_days 3651\n", config::kDefaultHistoryMegabytes,
       config::kDefaultDeletedDays, false},
      {"history_deleted_days x\n", config::kDefaultHistoryMegabytes, config::kDefaultDeletedDays,
       false},
      {"editor_without_login yes\n", config::kDefaultHistoryMegabytes,
       config::kDefaultDeletedDays, true},
      {"editor_without_login yes\r\n", config::kDefaultHistoryMegabytes,
       config::kDefaultDeletedDays, true},
      // Only "yes" switches the login off; the last line says.
      {"editor_without_login Yes\n", config::kDefaultHistoryMegabytes,
       config::kDefaultDeletedDays, false},
      {"editor_without_login yes \n", config::kDefaultHistoryMegabytes,
       config::kDefaultDeletedDays, false},
      {"editor_without_login 1\n", config::kDefaultHistoryMegabytes, config::kDefaultDeletedDays,
       false},
      {"editor_without_login yes\neditor_without_login no\n", config::kDefaultHistoryMegabytes,
       config::kDefaultDeletedDays, false},
      {"# editor_without_login yes\n", config::kDefaultHistoryMegabytes,
       config::kDefaultDeletedDays, false},
  };
  for (const auto& c : cases) {
    int code = -1;
    std::string message;
    const config::Settings s = read_with("configdir /a\n" + c.lines, &code, &message);
    EXPECT_EQ(0, code) << c.lines;
    EXPECT_EQ(c.megabytes, s.history_megabytes) << c.lines;
    EXPECT_EQ(c.days, s.deleted_days) << c.lines;
    EXPECT_EQ(c.without_login, s.without_login) << c.lines;
    // Lines for history_size never change history, even though they start with that key's name.
    EXPECT_EQ(config::kDefaultHistory, s.history) << c.lines;
  }
}

// statedir and state are kept verbatim, without an added separator. share takes 0 to 3600, and a
// rejected share line keeps the earlier value.
TEST(Configuration, StateKeys) {
  const struct {
    std::string lines;
    std::string statedir, state;
    int share;
  } cases[] = {
      {"", "", "", 0},
      {"statedir /var/lib/korvadex/state\r\n", "/var/lib/korvadex/state", "", 0},
      {"state redis://127.0.0.1:6379/0\nshare 10\n", "", "redis://127.0.0.1:6379/0", 10},
      {"statedir /s\nstate unix:/run/r.sock\nshare 3600\n", "/s", "unix:/run/r.sock", 3600},
      // 0 turns it off; what is no whole number up to an hour is ignored.
      {"share 0\n", "", "", 0},
      {"share 10\nshare 0\n", "", "", 0},
      {"share 3601\n", "", "", 0},
      {"share -5\n", "", "", 0},
      {"share 10s\n", "", "", 0},
      {"share 10\nshare x\n", "", "", 10},
      {"Share 10\nstatedir\n", "", "", 0},
  };
  for (const auto& c : cases) {
    int code = -1;
    std::string message;
    const config::Settings s = read_with("configdir /a\n" + c.lines, &code, &message);
    EXPECT_EQ(0, code) << c.lines;
    EXPECT_EQ(c.statedir, s.statedir) << c.lines;
    EXPECT_EQ(c.state, s.state) << c.lines;
    EXPECT_EQ(c.share, s.share) << c.lines;
  }
}

TEST(Configuration, StoreLimitKeepsEarlierValues) {
  // 600 characters plus the leading slash, with the added separator and a terminator, fill 603
  // bytes of the store.
  std::string dir = "/" + std::string(600, 'd');
  int code = -1;
  // 1 + 603 bytes used; the second copy (603 more) no longer fits.
  config::Settings s = read_with("configdir " + dir + "\nconfigdir /other\n"
                                 "configdir " + dir + "x\n", &code);
  EXPECT_EQ(0, code);
  // "/other" needs 8 bytes (612 used). The third value would need 604 more, past the 1024 total,
  // so it is dropped and "/other/" stays.
  EXPECT_EQ("/other/", s.configdir);
  s = read_with("configdir " + dir + "\ncompany_html " + std::string(500, 'c') +
                "\n", &code);
  EXPECT_EQ(0, code);
  EXPECT_EQ(dir + "/", s.configdir);
  // 500 characters need 501 bytes, but only 420 remain, so company_html stays empty and configdir
  // is unaffected.
  EXPECT_EQ("", s.company_html);
  // Exactly filling the store is allowed: 1 + 603 + 420 bytes.
  s = read_with("configdir " + dir + "\ncompany_html " + std::string(419, 'c') +
                "\n", &code);
  EXPECT_EQ(419u, s.company_html.size());
  s = read_with("configdir " + dir + "\ncompany_html " + std::string(420, 'c') +
                "\n", &code);
  // 420 characters need 421 bytes, one more than remains.
  EXPECT_EQ(0u, s.company_html.size());
}

// When both files exist, system.cfg is read and KORVADEX.cfg is ignored.
TEST(Configuration, FileChoiceAndRedirection) {
  {
    Installation inst;
    Installation::write_file(inst.install + "/system.cfg", "configdir /sys\n");
    Installation::write_file(inst.install + "/KORVADEX.cfg", "configdir /app\n");
    config::Settings s;
    EXPECT_EQ(0, inst.read(&s));
    EXPECT_EQ("/sys/", s.configdir);
  }
  {
    // The installation directory with a final separator gives the same path.
    Installation inst;
    // The final separator and the CR are removed, so the path built is the same as without them.
    inst.set_path2exe(inst.install + "/\r\n");
    Installation::write_file(inst.install + "/system.cfg", "configdir /sys\n");
    config::Settings s;
    EXPECT_EQ(0, inst.read(&s));
    EXPECT_EQ("/sys/", s.configdir);
  }
  {
    // One redirection is followed; in the file reached, such a line is an
    // ordinary (ignored) line.
    Installation inst;
    Installation::write_file(inst.root + "/second.cfg",
                             "> " + inst.root + "/third.cfg\nconfigdir /two\n");
    Installation::write_file(inst.root + "/third.cfg", "configdir /three\n");
    Installation::write_file(inst.install + "/KORVADEX.cfg",
                             "> " + inst.root + "/second.cfg\r\nconfigdir /one\n");
    config::Settings s;
    EXPECT_EQ(0, inst.read(&s));
    // "/two" shows that neither the lines after the redirection in KORVADEX.cfg nor third.cfg
    // contributed.
    EXPECT_EQ("/two/", s.configdir);
  }
}

}  // namespace
