# -*- coding: utf-8 -*-
# Running kestrumctl on the managed device: every module of this collection
# talks to the device's hub through it, with --json, and nothing else.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

# Where the Debian package installs it, when it is not on PATH.
INSTALLED_PATH = "/usr/local/kestrum/bin/kestrumctl"

# kestrumctl's exit statuses.
EXIT_REFUSED = 1
EXIT_USAGE = 2
EXIT_HUB_DOWN = 69
EXIT_NO_ACCESS = 77

COMMON_ARGS = dict(
    kestrumctl=dict(type="path"),
    timeout=dict(type="int"),
)


def common_argument_spec(**more):
    """The options every module takes, and the module's own."""
    return dict(COMMON_ARGS, **more)


class KestrumctlError(Exception):
    """kestrumctl ended with a status other than 0: `message` is what it said."""

    def __init__(self, rc, message, data=None):
        super(KestrumctlError, self).__init__(message)
        self.rc = rc
        self.message = message
        self.data = data


class Kestrumctl(object):
    def __init__(self, module):
        self.module = module
        path = module.params.get("kestrumctl")
        if not path:
            path = module.get_bin_path("kestrumctl")
        if not path and os.access(INSTALLED_PATH, os.X_OK):
            path = INSTALLED_PATH
        if not path:
            module.fail_json(msg="kestrumctl was not found on PATH nor at %s; set the kestrumctl option"
                             % INSTALLED_PATH)
        self.path = path

    def run(self, args, data=None, accept=(0,)):
        """Runs `kestrumctl --json ARGS`; the JSON it printed (None when
        nothing). Raises KestrumctlError when the status is not in `accept`."""
        # The device's change journal names Ansible as the caller.
        command = [self.path, "--json", "--client", "ansible"]
        timeout = self.module.params.get("timeout")
        if timeout:
            command += ["--timeout", str(timeout)]
        command += list(args)
        rc, out, err = self.module.run_command(command, data=data, binary_data=data is not None)
        parsed = None
        if out.strip():
            try:
                parsed = json.loads(out)
            except ValueError:
                parsed = None
        # A status accepted with its report still needs the report: without
        # one, kestrumctl refused before it had anything to report.
        if rc not in accept or (rc != 0 and parsed is None):
            # kestrumctl prefixes its own messages; the device's words follow.
            message = err.strip().replace("kestrumctl: ", "", 1) or out.strip() or "kestrumctl ended with %d" % rc
            raise KestrumctlError(rc, message, parsed)
        if out.strip() and parsed is None:
            raise KestrumctlError(rc, "kestrumctl printed no JSON: %s" % out.strip()[:200])
        return parsed

    def run_or_fail(self, args, data=None, **result):
        try:
            return self.run(args, data=data)
        except KestrumctlError as e:
            self.fail(e, **result)

    def fail(self, error, **result):
        self.module.fail_json(msg=error.message, rc=error.rc, **result)


def contains(wanted, have):
    """Whether every member of `wanted` is in `have` with the same value,
    objects compared member by member."""
    if isinstance(wanted, dict):
        return isinstance(have, dict) and all(k in have and contains(v, have[k]) for k, v in wanted.items())
    return wanted == have


def merged(base, change):
    """`base` with the members of `change` written over it, objects merged."""
    if not isinstance(base, dict) or not isinstance(change, dict):
        return change
    out = dict(base)
    for key, value in change.items():
        out[key] = merged(base.get(key), value)
    return out
