// usb_access.h - why a USB device the driver lists may not be opened by this user, and what
// removes the cause for the way the programs were installed: the package's udev rule is in effect
// already, a rule built or installed elsewhere must be copied to where udev reads it.
#pragma once

#include <string>

namespace varnel {

/// What decides the advice.
struct UsbAccess {
  bool root = false;         // root opens any device, so access is then not the cause
  std::string ruleInEffect;  // the udev rule in a folder udev reads; empty when there is none
  std::string shippedRule;   // the rule that came with this program; empty when none lies near
  bool inRuleGroup = false;  // the user is a member of the group the rule gives access
};

/// The facts of this process and machine: the user's rights and groups, the udev folders, and
/// the rule in ../lib/udev/rules.d from the running program's real folder (installed, or the
/// build tree).
UsbAccess ObservedUsbAccess();

/// The cause and the commands that remove it: lines of text, the last without its newline.
std::string UsbAccessHint(const UsbAccess &access);

}  // namespace varnel
