/*
 * Gathers the facts that decide why this user may not be able to open the USB instrument, and
 * turns them into advice. ObservedUsbAccess reads the effective user, searches the udev rule
 * folders in priority order, and looks for the shipped rule next to the real path of the running
 * program. It also checks membership in the rule's group. UsbAccessHint then picks one piece of
 * advice in a fixed order: root, then no rule in effect, then not in the group, and otherwise
 * replugging.
 */
#include "usb_access.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace varnel {
namespace {

namespace fs = std::filesystem;

constexpr const char *kRuleName = "99-varnel-ftdi.rules";
constexpr const char *kRuleGroup = "plugdev";  // the GROUP the rule gives the device
// Where udev reads rules from, highest priority first.
constexpr const char *kUdevRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                            "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
// Where the rule lies from the program's folder, installed (<prefix>/bin, <prefix>/lib/udev) and in
// the build tree, which lays it out alike.
constexpr const char *kShippedRuleFolder = "../lib/udev/rules.d";

// The error_code overload never throws, so a folder that cannot be read counts as an absent file
// and gives "".
std::string ExistingFile(const fs::path &path) {
  std::error_code error;
  return fs::is_regular_file(path, error) ? path.lexically_normal().string() : "";
}

// The first folder holding the rule wins, following the priority order of kUdevRuleFolders.
std::string RuleInEffect() {
  for (const char *folder : kUdevRuleFolders) {
    if (std::string rule = ExistingFile(fs::path(folder) / kRuleName); !rule.empty()) return rule;
  }
  return "";
}

// canonical resolves symlinks, so a program reached through a link still finds the rule beside its
// real folder; /opt/v/bin/varnel gives /opt/v/lib/udev/rules.d/99-varnel-ftdi.rules.
std::string ShippedRule() {
  std::error_code error;
  const fs::path tool = fs::canonical("/proc/self/exe", error);
  return error ? "" : ExistingFile(tool.parent_path() / kShippedRuleFolder / kRuleName);
}

// Returns false when the group does not exist or the group list cannot be read.
bool InRuleGroup() {
  const group *entry = getgrnam(kRuleGroup);
  if (entry == nullptr) return false;
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0 && getgroups(count, groups.data()) < 0) return false;
  // The effective group is checked on its own, because getgroups is not bound to include it.
  return getegid() == entry->gr_gid ||
         std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end();
}

std::string JoinGroupAdvice() {
  return std::string("run 'sudo usermod -aG ") + kRuleGroup +
         " \"$USER\"', log out and in again, and replug the instrument.";
}

// Without a shipped rule, the advice names the copy of the rule in the source tree, a path
// relative to the top folder of the sources.
std::string InstallRuleAdvice(const UsbAccess &access) {
  const bool shipped = !access.shippedRule.empty();
  const std::string rule = shipped ? access.shippedRule : std::string("drivers/ftdi/") + kRuleName;
  return "No udev rule gives you access to the instrument. Install " + rule +
         (shipped ? "" : " of the sources (from their top folder)") + " once:\n  sudo cp " + rule +
         " /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger\n" +
         (access.inRuleGroup
              ? std::string("then replug the instrument.")
              : std::string("then, to join its group ") + kRuleGroup + ", " + JoinGroupAdvice());
}

}  // namespace

UsbAccess ObservedUsbAccess() {
  return {geteuid() == 0, RuleInEffect(), ShippedRule(), InRuleGroup()};
}

std::string UsbAccessHint(const UsbAccess &access) {
  // Root is checked first, since neither the rule nor the group can then be the cause.
  if (access.root) {
    return "As root you may open any device, so access is not the cause: replug the instrument, "
           "and make sure that no other program holds it.";
  }
  // Without a rule in effect, the install advice also covers joining the group when needed.
  if (access.ruleInEffect.empty()) return InstallRuleAdvice(access);
  const std::string rule = "The udev rule " + access.ruleInEffect + " gives the group " +
                           kRuleGroup + " access to the instrument";
  if (!access.inRuleGroup) return rule + ", and you are not a member: " + JoinGroupAdvice();
  return rule + ", and you are a member: replug the instrument so that the rule applies to it.";
}

}  // namespace varnel
