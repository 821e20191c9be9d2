// `varnel serve --help` names every option its command line takes, in the usage line and in the
// text that says what each does, so that an option added to the one shows missing from the other.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "serve_arguments.h"
#include "tool_session.h"

namespace varnel::cli {
namespace {

/// Whether `text` holds "--name" as a whole option (not the start of a longer one).
bool NamesOption(std::string_view text, std::string_view name) {
  const std::string option = "--" + std::string(name);
  for (std::size_t at = text.find(option); at != std::string_view::npos;
       at = text.find(option, at + 1)) {
    const std::size_t end = at + option.size();
    if (end == text.size() ||
        (text[end] != '-' && std::isalnum(static_cast<unsigned char>(text[end])) == 0))
      return true;
  }
  return false;
}

std::vector<std::string_view> ServeOptionNames() {
  std::vector<std::string_view> names{kDeviceOption};
  for (const OptionSpec &option : kServeOptions) names.push_back(option.name);
  return names;
}

TEST(ServeHelp, NamesEveryOptionTheCommandLineTakes) {
  ToolSession session;
  const ToolRun run = session.Run({"serve", "--help"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t usageEnd = run.out.find("\n\n");
  ASSERT_NE(usageEnd, std::string::npos) << run.out;
  const std::string_view usage = std::string_view(run.out).substr(0, usageEnd);
  const std::string_view text = std::string_view(run.out).substr(usageEnd);
  for (const std::string_view name : ServeOptionNames()) {
    EXPECT_TRUE(NamesOption(usage, name)) << "the usage line lacks --" << name;
    EXPECT_TRUE(NamesOption(text, name)) << "the help text lacks --" << name;
  }
}

TEST(ServeHelp, AnOptionIsNamedWholeNotAsThePrefixOfAnother) {
  EXPECT_TRUE(NamesOption("[--image FILE]", "image"));
  EXPECT_TRUE(NamesOption("ends with --quiet", "quiet"));
  EXPECT_FALSE(NamesOption("--image-file FILE", "image"));
  EXPECT_FALSE(NamesOption("--images", "image"));
  EXPECT_FALSE(NamesOption("image", "image"));
}

}  // namespace
}  // namespace varnel::cli
