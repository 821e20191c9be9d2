// The tool finds its default driver from wherever it is started and however it was found: the
// build tree's layout and the installed one, copied to a fresh folder with the virtual instrument
// standing in for libvarnel_ftdi.so, so that a listed VSIM0001 proves which driver was bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tool_session.h"

namespace {

namespace fs = std::filesystem;

struct Layout {
  const char *name;
  std::string tool;    // relative to the layout's root
  std::string driver;  // where the default driver lies in it
};

struct StartingWay {
  const char *name;
  std::string path;     // the PATH the shell searches, relative to the session's folder
  std::string command;  // as typed in the folder elsewhere/deep; TOOL stands for the tool's path
};

const Layout kLayouts[] = {
    {"build tree", "bin/varnel", "bin/libvarnel_ftdi.so"},
    {"installed", "usr/bin/varnel",
     std::string("usr/") + VARNEL_INSTALL_LIBDIR + "/varnel/libvarnel_ftdi.so"},
};

const StartingWay kStartingWays[] = {
    {"found on the PATH", "layout/TOOLDIR", "varnel"},
    {"by its absolute path", "", "SESSION/layout/TOOL"},
    {"by a relative path", "", "../../layout/TOOL"},
    {"through a symbolic link on the PATH", "links", "varnel"},
    {"through a symbolic link by a relative path", "", "../../links/varnel"},
};

std::string Replaced(std::string text, const std::string &word, const std::string &by) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
    text.replace(at, word.size(), by);
    at += by.size();
  }
  return text;
}

/// Lays out the tool and the stand-in driver as `layout` says, with a link links/varnel to the
/// tool and an empty folder elsewhere/deep to start it from.
void MakeLayout(const ToolSession &session, const Layout &layout) {
  const fs::path root = session.Path("layout");
  for (const auto &[from, to] :
       {std::pair{VARNEL_TOOL, layout.tool}, std::pair{VARNEL_SIM_LIBRARY, layout.driver}}) {
    fs::create_directories((root / to).parent_path());
    fs::copy_file(from, root / to);
  }
  fs::create_directories(session.Path("links"));
  fs::create_symlink(root / layout.tool, session.Path("links/varnel"));
  fs::create_directories(session.Path("elsewhere/deep"));
}

TEST(VarnelLocation, FindsItsDefaultDriverHoweverItIsStartedAndFromAnyFolder) {
  for (const Layout &layout : kLayouts) {
    for (const StartingWay &way : kStartingWays) {
      SCOPED_TRACE(std::string(layout.name) + ", " + way.name);
      ToolSession session;
      MakeLayout(session, layout);
      session.SetEnv("VARNEL_D2XX", "");
      const std::string toolFolder = fs::path(layout.tool).parent_path().string();
      std::string searched = Replaced(way.path, "TOOLDIR", toolFolder);
      searched = searched.empty() ? "" : session.Path(searched) + ":";
      session.SetEnv("PATH", searched + "/usr/bin:/bin");
      std::string command = Replaced(way.command, "SESSION", session.Path(""));
      command = Replaced(command, "TOOL", layout.tool);
      const ToolRun run = session.RunProgram(
          "/bin/sh", {"-c", "cd elsewhere/deep && exec " + command + " devices"});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("VSIM0001"), std::string::npos) << run.out << run.err;
    }
  }
}

}  // namespace
