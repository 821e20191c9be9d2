"""Runs the installed udev rules over devices described here, as udev would (where no udev runs),
and checks what they do: the instrument's chips, and those alone, are given to the plugdev group,
and no device starts a service (the one service varnel-serve finds each instrument itself).

    udev_rules_check.py RULES_DIR

Prints one "ok: ..." or "FAILED: ..." line per check; the exit status is 1 when any failed.
Only what the rules use is understood (match keys SUBSYSTEM, ACTION, ENV{}, ATTR{}; assignments
GROUP, MODE, TAG, SYMLINK, ENV{}; GOTO and LABEL); anything else fails the check, so a mistyped
key is found rather than ignored as udev would (with a warning in its log).
"""
import fnmatch
import pathlib
import re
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
    """What the rules ask for the device: its ENV afterwards, its TAGs and SYMLINKs, and its
    GROUP and MODE (the last assignment of each, None where none)."""
    device = {"ENV": dict(device.get("ENV", {})), "ATTR": device.get("ATTR", {}),
              "ACTION": device.get("ACTION", "add"), "SUBSYSTEM": device.get("SUBSYSTEM", "usb")}
    tags, links, goto = [], [], None
    access = {"GROUP": None, "MODE": None}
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
            elif key in access:
                access[key] = value
            elif key == "ENV" and operator == "+=":
                device["ENV"][attribute] = " ".join(filter(None, [device["ENV"].get(attribute), value]))
            elif key == "ENV" and operator == "=":
                device["ENV"][attribute] = value
    return device["ENV"], tags, links, access


def chip(product="6001", serial="VSIM0001", action="add", devtype="usb_device", vendor="0403"):
    attributes = {"idVendor": vendor, "idProduct": product}
    if serial is not None:
        attributes["serial"] = serial
    return {"ACTION": action, "ENV": {"DEVTYPE": devtype}, "ATTR": attributes}


# (what, device, whether it is taken for the instrument's link). The serial number plays no part:
# an instrument without one is served all the same, as the first one listed.
CASES = [
    ("an FT232R instrument", chip(), True),
    ("an FT2232 instrument", chip(product="6010", serial="A6008ISP"), True),
    ("an FT4232 instrument", chip(product="6011"), True),
    ("an FT232H instrument", chip(product="6014", serial="FT4X2B7Q"), True),
    ("an FT230X instrument", chip(product="6015"), True),
    ("a chip without serial number", chip(serial=None), True),
    ("a serial with a blank", chip(serial="AB 12"), True),
    ("another vendor's chip", chip(vendor="067b"), False),
    ("an FTDI chip of another kind", chip(product="6099"), False),
    ("an interface of the chip, not the chip", chip(devtype="usb_interface"), False),
]


def main():
    rules_dir = pathlib.Path(sys.argv[1])
    failures = 0

    def check(what, good):
        nonlocal failures
        print(("ok: " if good else "FAILED: ") + what, file=sys.stdout if good else sys.stderr)
        failures += not good

    rules = []
    for path in sorted(rules_dir.glob("*varnel*.rules")):  # udev's order: by file name
        rules += parse(path)
    for what, device, instrument in CASES:
        env, tags, links, access = run(rules, device)
        wanted = {"GROUP": "plugdev", "MODE": "0660"} if instrument else {"GROUP": None, "MODE": None}
        check(f"{what}: access {access}, expected {wanted}", access == wanted)
        check(f"{what}: starts no service and makes no device unit (wants "
              f"{env.get('SYSTEMD_WANTS', '')!r}, tags {tags}, links {links})",
              "SYSTEMD_WANTS" not in env and "systemd" not in tags and not links)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
