#!/usr/bin/env python3
"""Checks usbguard rule files with the grammar of usbguard's rule parser.

Usage: usbguard-rules.py FILE...   exit 0 when every line is a valid rule, a
comment (# first) or empty; otherwise one "FILE:LINE:COLUMN: reason" per fault.
       usbguard-rules.py --decide DEFAULT DEVICES FILE...   prints each device
of DEVICES (one "id ... with-interface ..." line each) with the target of the
first rule that matches it, or DEFAULT (ImplicitPolicyTarget) when none does.

Modelled on usbguard-rule-parser: a target, then attributes, each at most once,
each with one value or a set "[operator] { value ... }". Device ids are
"vvvv:pppp", "vvvv:*" or "*:*"; interface types "cc:ss:pp", "cc:ss:*" or
"cc:*:*" (a wildcard subclass needs a wildcard protocol); texts are quoted.
A rule matches a device when each of its attributes does; a set without an
operator, or a single value, means "equals" (the device has exactly those).
"""
import re
import sys

TARGETS = {"allow", "block", "reject", "match", "device"}
OPERATORS = {"all-of", "one-of", "none-of", "equals", "equals-ordered", "match-all"}
HEX4, HEX2 = r"[0-9a-fA-F]{4}", r"[0-9a-fA-F]{2}"
ID = re.compile(rf"(?:{HEX4}:{HEX4}|{HEX4}:\*|\*:\*)$")
IFACE = re.compile(rf"(?:{HEX2}:{HEX2}:{HEX2}|{HEX2}:{HEX2}:\*|{HEX2}:\*:\*)$")
STRING = re.compile(r'"(?:[^"\\]|\\.)*"$')
CONDITION = re.compile(r'!?[a-z][a-z-]*(?:\((?:[^()"]|"(?:[^"\\]|\\.)*")*\))?$')
ATTRIBUTES = {
    "id": (ID, "Invalid device id"),
    "hash": (STRING, "Invalid hash"),
    "parent-hash": (STRING, "Invalid parent hash"),
    "name": (STRING, "Invalid name"),
    "serial": (STRING, "Invalid serial"),
    "via-port": (STRING, "Invalid port"),
    "with-interface": (IFACE, "Invalid type_string"),
    "with-connect-type": (STRING, "Invalid connect type"),
    "label": (STRING, "Invalid label"),
    "if": (CONDITION, "Invalid condition"),
}
TOKEN = re.compile(r'\s*("(?:[^"\\]|\\.)*"|[{}]|[^\s{}"]+)')


class RuleError(Exception):
    def __init__(self, column, reason):
        super().__init__(reason)
        self.column = column


def tokens(line):
    pos, out = 0, []
    while pos < len(line):
        m = TOKEN.match(line, pos)
        if not m:
            if line[pos:].strip() == "":
                break
            raise RuleError(pos + 1, "Unterminated string")
        out.append((m.start(1) + 1, m.group(1)))
        pos = m.end()
    return out


def check_rule(line):
    if line[:1].isspace():
        raise RuleError(1, "Rule must start with its target")
    toks = tokens(line)
    col, target = toks[0]
    attrs = {}
    if target not in TARGETS:
        raise RuleError(col, "Invalid rule target")
    i, seen = 1, set()
    while i < len(toks):
        col, name = toks[i]
        if name not in ATTRIBUTES:
            raise RuleError(col, "Unknown attribute")
        if name in seen:
            raise RuleError(col, "Duplicate attribute")
        seen.add(name)
        pattern, reason = ATTRIBUTES[name]
        i += 1
        operator, values = "equals", []
        attrs[name] = (operator, values)
        if i < len(toks) and toks[i][1] in OPERATORS:
            operator = toks[i][1]
            attrs[name] = (operator, values)
            i += 1
            if i >= len(toks) or toks[i][1] != "{":
                raise RuleError(toks[i - 1][0], "Set operator without a set")
        if i >= len(toks):
            raise RuleError(col, "Attribute without a value")
        if toks[i][1] == "{":
            i += 1
            count = 0
            while i < len(toks) and toks[i][1] != "}":
                if not pattern.match(toks[i][1]):
                    raise RuleError(toks[i][0], reason)
                values.append(toks[i][1])
                count += 1
                i += 1
            if i >= len(toks):
                raise RuleError(col, "Unterminated set")
            if count == 0:
                raise RuleError(toks[i][0], "Empty set")
            i += 1
        else:
            if not pattern.match(toks[i][1]):
                raise RuleError(toks[i][0], reason)
            values.append(toks[i][1])
            i += 1
    return target, attrs


def value_matches(name, want, have):
    """One rule value against one device value (ids and interfaces take '*')."""
    if name in ("id", "with-interface"):
        return all(w in ("*", h) for w, h in zip(want.split(":"), have.split(":")))
    return want == have


def attribute_matches(name, operator, want, have):
    hit = lambda w: any(value_matches(name, w, h) for h in have)
    covered = lambda h: any(value_matches(name, w, h) for w in want)
    if operator == "all-of":
        return all(hit(w) for w in want)
    if operator == "one-of":
        return any(hit(w) for w in want)
    if operator == "none-of":
        return not any(hit(w) for w in want)
    if operator == "match-all":
        return all(covered(h) for h in have)
    if operator == "equals-ordered":
        return len(want) == len(have) and all(value_matches(name, w, h) for w, h in zip(want, have))
    return all(hit(w) for w in want) and all(covered(h) for h in have)


def rule_matches(attrs, device):
    for name, (operator, want) in attrs.items():
        if name in ("if", "label"):
            continue
        if not attribute_matches(name, operator, want, device.get(name, (None, []))[1]):
            return False
    return True


def read_rules(paths):
    rules = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("#"):
                    rules.append(check_rule(line))
    return rules


def parent_port(port):
    """The port of the hub a device hangs on: "1-2.3" -> "1-2" -> "usb1"."""
    port = port.strip('"')
    if port.startswith("usb"):
        return None
    bus, _, path = port.partition("-")
    return f'"{bus}-{path.rpartition(".")[0]}"' if "." in path else f'"usb{bus}"'


def decide(default, devices_path, paths):
    """A device behind a hub that is not allowed is never seen, as on a device."""
    rules = read_rules(paths)
    targets = {}
    with open(devices_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            _, device = check_rule("device " + line)
            port = (device.get("via-port", (None, ['""']))[1] or ['""'])[0]
            target = next((t for t, attrs in rules if t != "match" and rule_matches(attrs, device)), default)
            parent = parent_port(port)
            if parent is not None and targets.get(parent, "allow") != "allow":
                targets[port] = "unseen"
                continue
            targets[port] = target
            print(f"{target} {line}")
    return 0


def main(paths):
    bad = 0
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if line == "" or line.startswith("#"):
                    continue
                try:
                    check_rule(line)
                except RuleError as e:
                    print(f"{path}:{number}:{e.column}: {e}: {line}", file=sys.stderr)
                    bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--decide"]:
        sys.exit(decide(sys.argv[2], sys.argv[3], sys.argv[4:]))
    sys.exit(main(sys.argv[1:]))
