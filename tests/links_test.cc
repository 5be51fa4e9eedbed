// The one walk of symbolic links: a link's name replaced by where it
// leads, relative targets from the link's folder.
#include "links.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderLength, UpToTheLastSlash) {
  EXPECT_EQ(0u, folder_length("name"));
  EXPECT_EQ(1u, folder_length("/name"));
  EXPECT_EQ(2u, folder_length("a/b"));
  EXPECT_EQ(4u, folder_length("a/b/"));
  EXPECT_EQ(5u, folder_length("/a/b/c"));
}

TEST(FollowOneLink, ReplacesTheNameByItsTarget) {
  const testing_support::TempDir dir;
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink("target.bin", dir.path() / "sub" / "relative");
  fs::create_symlink("/elsewhere/x", dir.path() / "sub" / "absolute");
  testing_support::write_file(dir.path() / "plain", "");
  const struct {
    std::string name;
    std::string leads_to;
  } cases[] = {
      {(dir.path() / "sub" / "relative").string(),
       (dir.path() / "sub" / "target.bin").string()},
      {(dir.path() / "sub" / "absolute").string(), "/elsewhere/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkPath path;
    std::strcpy(path, c.name.c_str());
    ASSERT_TRUE(follow_one_link(path));
    EXPECT_EQ(c.leads_to, std::string(path));
  }
  // A name in the current folder keeps its target as it is.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  fs::create_symlink("sub/relative", "here");
  LinkPath here = "here";
  ASSERT_TRUE(follow_one_link(here));
  EXPECT_EQ("sub/relative", std::string(here));
  ASSERT_TRUE(follow_one_link(here));
  EXPECT_EQ("sub/target.bin", std::string(here));
  fs::current_path(before);
  // No link: EINVAL, the path as it was.
  LinkPath plain;
  std::strcpy(plain, (dir.path() / "plain").c_str());
  errno = 0;
  EXPECT_FALSE(follow_one_link(plain));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ((dir.path() / "plain").string(), std::string(plain));
}

}  // namespace
