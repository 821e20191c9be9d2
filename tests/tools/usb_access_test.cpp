// The advice about access to the instrument, for each way the tool may be installed and each
// user: what it must name, and what would be wrong advice there.
#include "usb_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every check uses substring search, so a phrase in said may appear anywhere in the hint, and any
// occurrence of a phrase in unsaid fails the case.
struct AccessCase {
  const char *name;
  varnel::UsbAccess access;
  std::vector<std::string> said;    // each must appear
  std::vector<std::string> unsaid;  // none may appear
};

const std::string kPackageRule = "/usr/lib/udev/rules.d/99-varnel-ftdi.rules";
const std::string kBuiltRule =
    "/home/ada/varnel/build/release/lib/udev/rules.d/99-varnel-ftdi.rules";
// This is the prefix of every copy command, so listing it in unsaid forbids copy advice of any
// kind.
const std::string kCopyRule = "sudo cp ";
const std::string kJoinGroup = "sudo usermod -aG plugdev \"$USER\"";

// The cases cover root, a package with the user outside or inside the group, the build tree, and
// no shipped rule. The expected copy lines are built from the same constants as the input paths.
const AccessCase kCases[] = {
    {"root opens anything: neither rule nor group is the cause",
     {.root = true, .ruleInEffect = "", .shippedRule = kBuiltRule, .inRuleGroup = false},
     {"As root", "no other program holds it"},
     {kCopyRule, kJoinGroup, "udev rule"}},
    {"package installed, user outside the group: join it, nothing to copy",
     {.root = false,
      .ruleInEffect = kPackageRule,
      .shippedRule = kPackageRule,
      .inRuleGroup = false},
     {kPackageRule, "not a member", kJoinGroup, "log out and in again"},
     {kCopyRule}},
    {"package installed, user in the group: only a replug is left",
     {.root = false,
      .ruleInEffect = kPackageRule,
      .shippedRule = kPackageRule,
      .inRuleGroup = true},
     {kPackageRule, "you are a member", "replug the instrument"},
     {kCopyRule, kJoinGroup}},
    {"build tree: the built copy of the rule is installed by its absolute path",
     {.root = false, .ruleInEffect = "", .shippedRule = kBuiltRule, .inRuleGroup = false},
     {kCopyRule + kBuiltRule + " /etc/udev/rules.d/", "udevadm control --reload-rules", kJoinGroup},
     {"drivers/ftdi/"}},
    {"no rule beside the tool, user in the group: the sources' rule, no group advice",
     {.root = false, .ruleInEffect = "", .shippedRule = "", .inRuleGroup = true},
     {kCopyRule + "drivers/ftdi/99-varnel-ftdi.rules /etc/udev/rules.d/", "of the sources",
      "replug the instrument"},
     {kJoinGroup}},
};

TEST(UsbAccessHint, NamesWhatAppliesToTheInstallationAndTheUser) {
  for (const AccessCase &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string hint = varnel::UsbAccessHint(c.access);
    for (const std::string &text : c.said)
      EXPECT_NE(hint.find(text), std::string::npos) << text << " in:\n" << hint;
    for (const std::string &text : c.unsaid)
      EXPECT_EQ(hint.find(text), std::string::npos) << text << " in:\n" << hint;
    // The hint must not end with a newline, because its caller appends one. The tool tests match
    // that by comparing the end of stderr with the hint plus "\n".
    EXPECT_NE(hint.back(), '\n') << "the caller ends the last line";
  }
}

}  // namespace
