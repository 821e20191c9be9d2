// varnel devices beside a running varnel serve: a device the server holds is marked with where it
// is served (the other commands cannot open it), one it lost is still named, and a file left by
// a server that has ended is not believed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ended_process.h"
#include "served_instruments_file.h"
#include "tool_session.h"

namespace {

using varnel::serve::ServedEntry;
using varnel::serve::ServedInstrumentsFile;

struct ServedCase {
  const char *name;
  const char *fault;  // VARNEL_SIM_FAULT: "absent" lists no device
  bool serverRuns;    // the file's process is the test's own, else one that has ended
  std::vector<ServedEntry> held;
  int status;
  std::string out;
  std::string err;  // a part of stderr; empty: stderr is empty
};

TEST(VarnelDevicesBesideAServer, SaysWhichDevicesTheServerHoldsAndWhere) {
  const std::string pid = std::to_string(getpid());
  const std::string header = "index  serial            description\n";
  const std::string listed = "    0  VSIM0001          Varnel virtual signal source";
  const ServedCase cases[] = {
      {"the listed device is served, another is away",
       "",
       true,
       {{"VSIM0001", "127.0.0.1:5025", true}, {"VSIM0002", "127.0.0.1:5026", false}},
       0,
       header + listed + "  served on 127.0.0.1:5025 by varnel serve (pid " + pid + ")\n" +
           "    -  VSIM0002          away; varnel serve (pid " + pid +
           ") waits for it on 127.0.0.1:5026\n",
       ""},
      {"the listed device is back, the server not yet told",
       "",
       true,
       {{"VSIM0001", "[::1]:5025", false}},
       0,
       header + listed + "  varnel serve (pid " + pid + ") waits for it on [::1]:5025\n",
       ""},
      {"nothing listed, but a server waits for its instrument",
       "absent",
       true,
       {{"VSIM0001", "127.0.0.1:5025", false}},
       0,
       header + "    -  VSIM0001          away; varnel serve (pid " + pid +
           ") waits for it on 127.0.0.1:5025\n",
       ""},
      {"nothing listed, and the server that wrote the file has ended",
       "absent",
       false,
       {{"VSIM0001", "127.0.0.1:5025", true}},
       1,
       "",
       "no device found"},
      {"a server that holds nothing yet", "", true, {}, 0, header + listed + "\n", ""},
  };
  for (const ServedCase &c : cases) {
    SCOPED_TRACE(c.name);
    ToolSession session;
    session.SetEnv("VARNEL_SIM_FAULT", c.fault);
    session.SetEnv("XDG_RUNTIME_DIR", session.Path("run"));
    const int server = c.serverRuns ? getpid() : EndedProcessId();
    const std::filesystem::path file =
        session.Path("run/varnel/" + std::to_string(server) + ".served");
    std::filesystem::create_directories(file.parent_path());
    ServedInstrumentsFile served(file);
    ASSERT_EQ(served.Write(c.held), "");

    const ToolRun run = session.Run({"devices"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_TRUE(session.Frames().empty()) << "listing opens no device";
  }
}

}  // namespace
