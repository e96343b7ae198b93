// Unit tests of the picture folder's listing: which names are offered, that
// nothing but the folder's own picture files is read, and the JSON answer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/picture_list.h"

namespace {

// Offered names end in .svg, .png, .jpeg, .webp or .gif in any letter case, with a stem that is
// not empty and does not start with a dot. Commas, quotes, #, ?, %, angle brackets, backslash and
// newline each rule a name out.
TEST(PictureList, OffersOnlyPictureNamesAMapCanCarry) {
  const struct {
    const char* name;
    bool offered;
  } cases[] = {
      {"pass.svg", true},         {"Router.PNG", true},      {"a b.jpeg", true},
      {"x.webp", true},           {"x.gif", true},           {".hidden.png", false},
      {"notes.txt", false},       {"png", false},            {".png", false},
      {"x.png.bak", false},       {"a,b.png", false},        {"a\"b.png", false},
      {"a#b.png", false},         {"a?b.png", false},        {"a%20.png", false},
      {"a<b>.svg", false},        {"a\\b.png", false},       {"a\nb.png", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The name is streamed with a failure so the case can be told apart; the empty name prints
    // nothing.
    EXPECT_EQ(c.offered, picture_list::is_picture_name(c.name)) << c.name;
  }
}

TEST(PictureList, IsAskedForByItsOwnQueryOnly) {
  // Only the exact query list=pictures asks for the listing; a null query, an extra parameter or
  // the bare word do not.
  EXPECT_TRUE(picture_list::wanted("list=pictures"));
  EXPECT_FALSE(picture_list::wanted(nullptr));
  EXPECT_FALSE(picture_list::wanted(""));
  EXPECT_FALSE(picture_list::wanted("list=pictures&x=1"));
  EXPECT_FALSE(picture_list::wanted("pictures"));
}

// A folder of pictures with things around it that must not be listed.
class PictureFolder : public ::testing::Test {
 protected:
  // Builds root/images with two pictures, a text file and a hidden picture. Around it go a picture
  // outside the folder, a directory named like a picture with a picture inside, and two symbolic
  // links. Only a.svg and b.png may be listed.
  void SetUp() override {
    // mkdtemp() replaces the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/korvadex-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ + "/images";
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    for (const char* name : {"b.png", "a.svg", "notes.txt", ".x.png"}) touch(dir_ + "/" + name);
    touch(root_ + "/outside.png");
    // A directory named like a picture: it is not listed, and the picture inside it is not
    // reached.
    ASSERT_EQ(mkdir((dir_ + "/folder.png").c_str(), 0755), 0);
    touch(dir_ + "/folder.png/inner.png");
    // Links, even to a picture, are not offered: one could lead anywhere.
    ASSERT_EQ(symlink("../outside.png", (dir_ + "/link.png").c_str()), 0);
    // A link that stays inside the folder is refused as well, so links are judged by kind, not by
    // where they point.
    ASSERT_EQ(symlink("b.png", (dir_ + "/same.png").c_str()), 0);
  }
  void TearDown() override {
    // root_ is put in single quotes for the shell; the mkdtemp name holds no quote.
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Creates an empty file. ASSERT_GE in this void helper returns only from the helper, not from
  // the test.
  static void touch(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
  }
  std::string root_;
  std::string dir_;
};

TEST_F(PictureFolder, ListsTheFoldersOwnPictureFilesSorted) {
  // Both outputs start with stale values to show list_folder() resets them.
  std::vector<std::string> names = {"left over"};
  bool cut = true;
  EXPECT_EQ(frame::kOk, picture_list::list_folder(dir_, &names, &cut));
  EXPECT_EQ((std::vector<std::string>{"a.svg", "b.png"}), names);
  EXPECT_FALSE(cut);
  // A trailing slash on the folder gives the same two names.
  EXPECT_EQ(frame::kOk, picture_list::list_folder(dir_ + "/", &names, &cut));
  EXPECT_EQ(2u, names.size());
}

TEST_F(PictureFolder, AMissingFolderIsAnErrorWithNoNames) {
  std::vector<std::string> names = {"left over"};
  bool cut = true;
  // A missing folder clears the names and the cut flag as well as returning the error.
  EXPECT_EQ(frame::kCouldNotOpenFile, picture_list::list_folder(dir_ + "/none", &names, &cut));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(cut);
  // A regular file is no folder either.
  EXPECT_EQ(frame::kCouldNotOpenFile, picture_list::list_folder(dir_ + "/a.svg", &names, &cut));
}

TEST_F(PictureFolder, ListsAtMostTheLimit) {
  // Numbers from 10000 keep every name five digits long, so text order equals number order.
  for (size_t i = 0; i < picture_list::kMaxPictures + 5; ++i) {
    touch(dir_ + "/p" + std::to_string(10000 + i) + ".png");
  }
  std::vector<std::string> names;
  bool cut = false;
  EXPECT_EQ(frame::kOk, picture_list::list_folder(dir_, &names, &cut));
  EXPECT_EQ(picture_list::kMaxPictures, names.size());
  EXPECT_TRUE(cut);
  // a.svg sorts ahead of the p files, and the test expects it kept first whatever order the
  // directory yields its entries in.
  EXPECT_EQ("a.svg", names.front());
}

TEST(PictureList, AnswersJsonThatNoTextCanBreakOutOf) {
  // Keys come in the order url, pictures, cut, error, on one line ending in a newline.
  EXPECT_EQ("{\"url\":\"/images/\",\"pictures\":[\"a.svg\",\"b.png\"],\"cut\":true,"
            "\"error\":\"\"}\n",
            picture_list::listing_json("/images/", {"a.svg", "b.png"}, true, ""));
  EXPECT_EQ("{\"url\":\"/p/\",\"pictures\":[],\"cut\":false,\"error\":\"Could not open /x/\"}\n",
            picture_list::listing_json("/p/", {}, false, "Could not open /x/"));
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"</script>", "\"\\u003c/script\\u003e\""},
      {std::string("\x01\n\t", 3), "\"\\u0001\\u000a\\u0009\""},
      {"Zürich", "\"Zürich\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, picture_list::json_string(c.text)) << c.text;
}

}  // namespace
