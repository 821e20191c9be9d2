"""Runs the installed udev rules over devices described here, as udev would (where no udev runs),
and checks what they ask of systemd against the per-instrument unit: which devices start which
instance, and that the instance is bound to the device unit the rule makes.

    udev_rules_check.py RULES_DIR UNIT_DIR

Prints one "ok: ..." or "FAILED: ..." line per check; the exit status is 1 when any failed.
Only what the rules use is understood (match keys SUBSYSTEM, ACTION, ENV{}, ATTR{}; assignments
GROUP, MODE, TAG, SYMLINK, ENV{}; GOTO and LABEL); anything else fails the check, so a mistyped
key is found rather than ignored as udev would (with a warning in its log).
"""
import fnmatch
import pathlib
import re
import subprocess
import sys

KEY = re.compile(r'\s*([A-Z_]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|=)\s*"((?:[^"\\]|\\.)*)"\s*(,|$)')
MATCH_KEYS = {"SUBSYSTEM", "ACTION", "ENV", "ATTR"}
ASSIGN_KEYS = {"GROUP", "MODE", "TAG", "SYMLINK", "ENV", "GOTO", "LABEL"}


def parse(path):
    """The rule lines of `path`: lists of (key, attribute, operator, value)."""
    rules = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        pairs, at = [], 0
        while at < len(line):
            found = KEY.match(line, at)
            if not found:
                raise ValueError(f"{path.name}:{number}: not a key at column {at + 1}")
            key, attribute, operator, value, _ = found.groups()
            known = MATCH_KEYS if operator in ("==", "!=") else ASSIGN_KEYS
            if key not in known:
                raise ValueError(f"{path.name}:{number}: {key}{operator} is not understood")
            pairs.append((key, attribute, operator, value))
            at = found.end()
        rules.append(pairs)
    return rules


def substitute(value, device):
    return re.sub(r"\$attr\{([^}]*)\}", lambda m: device["ATTR"].get(m.group(1), ""), value)


def matches(key, attribute, operator, value, device):
    if key in ("ENV", "ATTR"):
        actual = device[key].get(attribute, "")
    else:
        actual = device[key]
    hit = any(fnmatch.fnmatchcase(actual, pattern) for pattern in value.split("|"))
    return hit if operator == "==" else not hit


def run(rules, device):
    """What the rules ask for the device: its ENV afterwards, its TAGs and SYMLINKs."""
    device = {"ENV": dict(device.get("ENV", {})), "ATTR": device.get("ATTR", {}),
              "ACTION": device.get("ACTION", "add"), "SUBSYSTEM": device.get("SUBSYSTEM", "usb")}
    tags, links, goto = [], [], None
    for pairs in rules:
        labels = [value for key, _, _, value in pairs if key == "LABEL"]
        if goto is not None:
            if goto in labels:
                goto = None
            continue
        conditions = [p for p in pairs if p[2] in ("==", "!=")]
        if not all(matches(*p, device) for p in conditions):
            continue
        for key, attribute, operator, value in pairs:
            value = substitute(value, device)
            if key == "GOTO":
                goto = value
            elif key == "TAG":
                tags.append(value)
            elif key == "SYMLINK":
                links.append(value)
            elif key == "ENV" and operator == "+=":
                device["ENV"][attribute] = " ".join(filter(None, [device["ENV"].get(attribute), value]))
            elif key == "ENV" and operator == "=":
                device["ENV"][attribute] = value
    return device["ENV"], tags, links


def unit_setting(unit, name, instance):
    return " ".join(line.split("=", 1)[1].replace("%i", instance)
                    for line in unit.read_text().splitlines() if line.startswith(name + "="))


def chip(product="6001", serial="VSIM0001", action="add", devtype="usb_device", vendor="0403"):
    attributes = {"idVendor": vendor, "idProduct": product}
    if serial is not None:
        attributes["serial"] = serial
    return {"ACTION": action, "ENV": {"DEVTYPE": devtype}, "ATTR": attributes}


# (what, device, the instance it starts or None)
CASES = [
    ("an FT232R instrument", chip(), "VSIM0001"),
    ("an FT232H instrument", chip(product="6014", serial="FT4X2B7Q"), "FT4X2B7Q"),
    ("an FT2232 instrument", chip(product="6010", serial="A6008ISP"), "A6008ISP"),
    ("the instrument going", chip(action="remove"), None),
    ("a chip without serial number", chip(serial=None), None),
    ("a chip with an empty serial number", chip(serial=""), None),
    ("a serial the unit name would have to escape", chip(serial="AB-12"), None),
    ("a serial with a blank", chip(serial="AB 12"), None),
    ("another vendor's chip", chip(vendor="067b"), None),
    ("an FTDI chip of another kind", chip(product="6099"), None),
    ("an interface of the chip, not the chip", chip(devtype="usb_interface"), None),
]


def main():
    rules_dir, unit_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    failures = 0

    def check(what, good):
        nonlocal failures
        print(("ok: " if good else "FAILED: ") + what, file=sys.stdout if good else sys.stderr)
        failures += not good

    rules = []
    for path in sorted(rules_dir.glob("*varnel*.rules")):  # udev's order: by file name
        rules += parse(path)
    template = unit_dir / "varnel-serve@.service"
    for what, device, serial in CASES:
        env, tags, links = run(rules, device)
        wants = env.get("SYSTEMD_WANTS", "")
        if serial is None:
            check(f"{what}: no service, no device unit", not wants and "systemd" not in tags)
            continue
        check(f"{what}: its access is given to plugdev", env.get("VARNEL_LINK") == "1")
        check(f"{what}: starts varnel-serve@{serial}.service" + f" (wants {wants!r})" * bool(wants),
              wants == f"varnel-serve@{serial}.service" and template.exists())
        check(f"{what}: systemd is told of it", "systemd" in tags)
        # The unit systemd makes for each of the device's links, which the instance is bound to.
        device_units = {subprocess.run(["systemd-escape", "--path", "--suffix=device", "/dev/" + link],
                                       capture_output=True, text=True, check=True).stdout.strip()
                        for link in links}
        binds = unit_setting(template, "BindsTo", serial).split()
        after = unit_setting(template, "After", serial).split()
        check(f"{what}: the instance is bound to and after the device unit {binds}",
              bool(binds) and set(binds) <= device_units and set(binds) <= set(after))
        check(f"{what}: the instance serves that serial",
              unit_setting(template, "ExecStart", serial).endswith(f"--instance {serial}"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
