// The program's surroundings on this system: the Documents folder that
// xdg-user-dir names, or ~/Documents where it names none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/AppServices.h"
#include "app/OutputNaming.h"
#include "tests/support/TestSupport.h"

namespace folio::test {
namespace {

// Without user-dirs.dirs, or with one that sets the Documents folder to the
// home folder (which means none), xdg-user-dir names the home folder itself:
// the PDFs go to ~/Documents/Ostrivane/, not among the dot files of ~.
TEST(AppServices, TheDocumentsFolderIsNeverTheHomeFolderItself) {
  REQUIRE_TOOL("xdg-user-dir");
  TTempDir dir;
  const std::filesystem::path home = dir / "home";
  std::filesystem::create_directories(home / ".config");
  const TEnvironmentGuard homeVariable("HOME", home.c_str());
  const TEnvironmentGuard config("XDG_CONFIG_HOME", (home / ".config").c_str());
  const TEnvironmentGuard documents("XDG_DOCUMENTS_DIR", nullptr);
  const struct {
    const char* Name;
    const char* UserDirs;  // nullptr: no user-dirs.dirs
    std::filesystem::path Folder;
  } cases[] = {
      {"no user-dirs.dirs", nullptr, home / "Documents"},
      {"the home folder", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home / "Documents"},
      {"a folder of its own", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home / "Papers"},
      {"one outside the home folder", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(home / ".config/user-dirs.dirs");
    if (c.UserDirs) WriteFileBytes(home / ".config/user-dirs.dirs", c.UserDirs);
    const std::u16string folder = folio::app::UserDocumentsFolder();
    EXPECT_EQ(folder, Wide(c.Folder));
    folio::app::TAppServices services;
    services.DocumentsFolder = folder;
    EXPECT_EQ(folio::app::GetDefaultOutputFolder(services), Wide(c.Folder / "Ostrivane") + u"/");
  }
}

}  // namespace
}  // namespace folio::test
