/*
 * Runs each test's tool in a folder of its own that mkdtemp creates and the destructor deletes,
 * with an environment that points the driver variable at the virtual instrument and its frame log
 * into that folder. Start launches a program with posix_spawn, with stdin from /dev/null, stdout
 * and stderr in numbered files out<n> and err<n>, and the folder as working directory. Finish
 * waits for that pid and reads the files back. Calls to SetEnv affect only runs started after
 * them. Each pid from Start should go to Finish once.
 */
#include "tool_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The test process's own environment, which Environment() copies from.
extern char **environ;

namespace {

std::string ReadText(const std::filesystem::path &path) {
  // Binary mode keeps the tool's output byte for byte, so the tests can compare it exactly.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolSession::ToolSession() {
  // mkdtemp rewrites the XXXXXX in place through pattern.data(), so afterwards the string holds
  // the name of the folder it created, and concurrent sessions never share files.
  std::string pattern = (std::filesystem::temp_directory_path() / "varnel-tool-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  // These are only defaults: SetEnv overwrites them, and setting one to "" leaves it out of the
  // child's environment altogether.
  env_["VARNEL_D2XX"] = VARNEL_SIM_LIBRARY;
  env_["VARNEL_SIM_LOG"] = Path("frames.log");
}

ToolSession::~ToolSession() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string ToolSession::Path(const std::string &name) const { return (folder_ / name).string(); }

std::string ToolSession::WriteFile(const std::string &name,
                                   std::span<const std::uint8_t> bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return Path(name);
}

std::string ToolSession::WriteFile(const std::string &name, const std::string &text) const {
  return WriteFile(name,
                   std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

// For example, {"--image", "@image.bin"} becomes {"--image", "<folder>/image.bin"}. Words without
// a leading '@' pass through unchanged.
std::vector<std::string> ToolSession::WithPaths(const std::vector<std::string> &arguments) const {
  std::vector<std::string> resolved;
  for (const std::string &word : arguments) {
    resolved.push_back(word.starts_with('@') ? Path(word.substr(1)) : word);
  }
  return resolved;
}

void ToolSession::SetEnv(const std::string &name, const std::string &value) { env_[name] = value; }

std::vector<std::string> ToolSession::Environment() const {
  std::vector<std::string> entries;
  // The test's own environment (sanitizer options among it), less what the session decides.
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    // Any inherited VARNEL_ variable is dropped, so a setting in the outer shell cannot change a
    // test's outcome. Names the session sets are dropped here and added once below.
    if (!env_.contains(name) && !name.starts_with("VARNEL_")) entries.push_back(text);
  }
  for (const auto &[name, value] : env_) {
    if (!value.empty()) entries.push_back(name + "=" + value);
  }
  return entries;
}

pid_t ToolSession::Start(const std::vector<std::string> &arguments, const std::string &program) {
  // Numbering starts at 1, so runs out1/err1, out2/err2 and so on keep separate outputs within one
  // session.
  const int run = ++spawned_;
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  // argvText and envText are filled completely before their pointers are taken. Growing them later
  // would leave argv and envp dangling.
  for (std::string &word : argvText) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = Environment();
  std::vector<char *> envp;
  for (std::string &entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outPath = Path("out" + std::to_string(run));
  const std::string errPath = Path("err" + std::to_string(run));
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Whatever a program writes under a relative name lands in the folder, and goes with it.
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  pid_t pid = 0;
  // posix_spawn does not search PATH, so program must be a path such as VARNEL_TOOL or "/bin/sh".
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn reports failure through its return value, not errno.
  if (error != 0) throw std::runtime_error("cannot start " + program);
  runOf_[pid] = run;
  return pid;
}

ToolRun ToolSession::Finish(pid_t pid) {
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  ToolRun result;
  // A normal exit(1) gives 1, and a child killed by signal 11 gives 139.
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  // at() throws for a pid this session did not Start.
  const std::string run = std::to_string(runOf_.at(pid));
  result.out = ReadText(Path("out" + run));
  result.err = ReadText(Path("err" + run));
  return result;
}

ToolRun ToolSession::Run(const std::vector<std::string> &arguments) {
  return Finish(Start(arguments));
}

ToolRun ToolSession::RunProgram(const std::string &program,
                                const std::vector<std::string> &arguments) {
  return Finish(Start(arguments, program));
}

std::vector<LoggedFrame> ToolSession::Frames() const { return ReadFrameLog(Path("frames.log")); }

std::vector<LoggedFrame> ToolSession::ToneFrames() const {
  std::vector<LoggedFrame> tones;
  for (const LoggedFrame &frame : Frames()) {
    // The filter keeps the log's order, so a FREQ frame still precedes its ATTN frame.
    if (frame.decoded.starts_with("FREQ") || frame.decoded.starts_with("ATTN")) {
      tones.push_back(frame);
    }
  }
  return tones;
}
